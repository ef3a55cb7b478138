#include "launchercore/publishing/ftp/FtpUri.h"

#include <gtest/gtest.h>

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

TEST(FtpUri, AddressesAreTakenApart) {
    FtpUri uri = FtpUri::Parse("FTPS://user:p%40ss@[::1]:2121/dir%20a/file?x=1");
    EXPECT_EQ(uri.Scheme, "ftps");
    EXPECT_EQ(uri.UserInfo, "user:p%40ss");
    EXPECT_EQ(uri.Host, "::1");
    EXPECT_EQ(uri.Port, 2121);
    EXPECT_EQ(uri.PathAndQuery, "/dir a/file?x=1");
    EXPECT_EQ(FtpUri::Parse("ftp://host").PathAndQuery, "");
    EXPECT_EQ(FtpUri::Parse("ftp://host/").PathAndQuery, "/");
    EXPECT_THROW(FtpUri::Parse(""), ArgumentError);
    for (const char* bad : {"http://host/", "host/file", "ftp://:21/", "ftp://host:99999/", "ftp://host:x/",
                            "ftp://host/a%0d%0aDELE%20x", "ftp://host/a%00", "ftp://host/%zz", "ftp://[::1/"})
        EXPECT_THROW(FtpUri::Parse(bad), FormatError) << bad;
}

}  // namespace
}  // namespace launchercore
