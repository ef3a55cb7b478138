/*
 * Checks how FtpUri::Parse splits an address into its parts and which addresses it refuses: an
 * empty text with ArgumentError, a malformed one with FormatError. The second test looks only at
 * path segments, where an accepted address must come back already resolved.
 */
#include "launchercore/publishing/ftp/FtpUri.h"

#include <gtest/gtest.h>

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

TEST(FtpUri, AddressesAreTakenApart) {
    // One address covers several rules: the scheme comes back in lower case, %40 and %3A in the
    // password become '@' and ':', the host loses its brackets, and ";type=i" is dropped while the
    // query stays.
    FtpUri uri = FtpUri::Parse("FTPS://user:p%40ss%3Aw@[::1]:2121/dir%20a/file;type=i?x=1");
    EXPECT_EQ(uri.Scheme, "ftps");
    EXPECT_EQ(uri.User, std::optional<std::string>("user"));
    EXPECT_EQ(uri.Password, std::optional<std::string>("p@ss:w"));
    EXPECT_EQ(uri.Host, "::1");
    EXPECT_EQ(uri.Port, 2121);
    EXPECT_EQ(uri.PathAndQuery, "/dir a/file?x=1");
    EXPECT_EQ(FtpUri::Parse("ftp://host").User, std::nullopt);
    EXPECT_EQ(FtpUri::Parse("ftp://host").PathAndQuery, "/");
    EXPECT_EQ(FtpUri::Parse("ftp://host/").PathAndQuery, "/");
    EXPECT_THROW(FtpUri::Parse(""), ArgumentError);
    // %0d%0a decodes to CR LF, which ends an FTP command, so the rest would reach the server as a
    // second command, DELE.
    for (const char* bad : {"http://host/", "host/file", "ftp://:21/", "ftp://host:0/", "ftp://host:99999/", "ftp://host:x/",
                            "ftp://host/a%0d%0aDELE%20x", "ftp://host/a%00", "ftp://host/%zz", "ftp://[::1/",
                            "ftp://a:b:c@host/", "ftp://a%0a:b@host/", "ftp://user:p@ss@host/"})
        EXPECT_THROW(FtpUri::Parse(bad), FormatError) << bad;
}

// The reader resolves dot segments written as they are; the server would resolve encoded ones,
// and an encoded separator would split a segment: those are refused, before anything is sent.
TEST(FtpUri, EncodedDotSegmentsAndSeparatorsAreRefused) {
    EXPECT_EQ(FtpUri::Parse("ftp://host/base/../w2.bin").PathAndQuery, "/w2.bin");
    EXPECT_EQ(FtpUri::Parse("ftp://host/base/./w2.bin").PathAndQuery, "/base/w2.bin");
    // "%2E%2Ex" decodes to "..x", an ordinary name, so encoded dots alone are no reason to refuse.
    EXPECT_EQ(FtpUri::Parse("ftp://host/base/%2E%2Ex/.w2.bin").PathAndQuery, "/base/..x/.w2.bin");
    for (const char* bad :
         {"ftp://host/base/%2E%2E/w2.bin", "ftp://host/base/%2e%2E/", "ftp://host/base/.%2E",
          "ftp://host/base/%2E/w2.bin", "ftp://host/base/a%2Fb", "ftp://host/base/a%5Cb",
          "ftp://host/base/..%5C..%5Cw2.bin", "ftp://host/base/..\\w2.bin"}) {
        SCOPED_TRACE(bad);
        try {
            FtpUri::Parse(bad);
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            // The message must mention the segment, or a refusal for some other reason would pass
            // too.
            EXPECT_NE(std::string(e.what()).find("segment"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace launchercore
