#include "launchercore/publishing/ftp/FtpUri.h"

#include <gtest/gtest.h>

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

TEST(FtpUri, AddressesAreTakenApart) {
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
    for (const char* bad : {"http://host/", "host/file", "ftp://:21/", "ftp://host:0/", "ftp://host:99999/", "ftp://host:x/",
                            "ftp://host/a%0d%0aDELE%20x", "ftp://host/a%00", "ftp://host/%zz", "ftp://[::1/",
                            "ftp://a:b:c@host/", "ftp://a%0a:b@host/", "ftp://user:p@ss@host/"})
        EXPECT_THROW(FtpUri::Parse(bad), FormatError) << bad;
}

}  // namespace
}  // namespace launchercore
