// ctest-labels: server
#include <gtest/gtest.h>

#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Transfers trust the test CA.
void TrustTestCa(DeploymentConfig& settings) { settings.CaFile = TestCa::Instance().CaFile().string(); }

const std::string Bom = "\xEF\xBB\xBF";

}  // namespace

TEST(FileDownload, DownloadsTextKeepingTheByteOrderMarkAndReplacingInvalidBytes) {
    TempDir root;
    WriteFile(root / "list.txt", Bom +
                                     "1.0>1.1>abc>Zip\nGr\xC3\xBC\xC3\x9F"
                                     "e\n");
    WriteFile(root / "bad.txt",
              "a\xFF"
              "b");
    NginxServer server({.Root = root.Path()});

    EXPECT_EQ(FileSystemUtil::DownloadString(server.BaseUrl() + "list.txt", false, "", ""),
              Bom +
                  "1.0>1.1>abc>Zip\nGr\xC3\xBC\xC3\x9F"
                  "e\n");
    EXPECT_EQ(FileSystemUtil::DownloadString(server.BaseUrl() + "bad.txt", false, "", ""),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(FileDownload, AnHttpErrorStatusIsAnErrorAndNeverReplacesTheFile) {
    TempDir root, local;
    std::string big(300000, 'z');
    WriteFile(root / "big.bin", big);
    WriteFile(local / "target.bin", "previous");
    NginxServer server({.Root = root.Path()});

    EXPECT_THROW(FileSystemUtil::DownloadString(server.BaseUrl() + "missing.txt", false, "", ""), IoError);
    try {
        FileSystemUtil::DownloadFile(server.BaseUrl() + "missing.txt", local / "target.bin", false, "", "");
        ADD_FAILURE() << "404 was not an error";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(local / "target.bin"), "previous");

    FileSystemUtil::DownloadFile(server.BaseUrl() + "big.bin", local / "target.bin", false, "", "");
    EXPECT_EQ(ReadFile(local / "target.bin"), big);
    EXPECT_EQ(std::distance(fs::directory_iterator(local.Path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    EXPECT_THROW(
        FileSystemUtil::DownloadFile(server.BaseUrl() + "big.bin", local / "nofolder" / "x", false, "", ""),
        IoError);
    EXPECT_THROW(FileSystemUtil::DownloadString("file:///etc/hostname", false, "", ""), IoError)
        << "only http, https, ftp and ftps";
}

TEST(FileDownload, SendsCredentialsOnlyWhenTheFlagIsSet) {
    TempDir root, conf;
    WriteFile(root / "private" / "list.txt", "secret list");
    WriteHtpasswd(conf / "htpasswd", "publisher", "s3cret");
    NginxServer server({.Root = root.Path(),
                        .ServerConfig = "location /private/ { auth_basic \"patches\"; auth_basic_user_file " +
                                        (conf / "htpasswd").string() + "; }"});
    std::string url = server.BaseUrl() + "private/list.txt";

    EXPECT_EQ(FileSystemUtil::DownloadString(url, true, "publisher", "s3cret"), "secret list");
    EXPECT_THROW(FileSystemUtil::DownloadString(url, false, "publisher", "s3cret"), IoError)
        << "a user name without the flag sends nothing";
    EXPECT_THROW(FileSystemUtil::DownloadString(url, true, "publisher", "wrong"), IoError);
    const std::vector<std::string> log = server.AccessLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find(" 200 "), std::string::npos) << log[0];
    EXPECT_NE(log[1].find(" 401 "), std::string::npos) << log[1];
    EXPECT_NE(log[2].find(" 401 "), std::string::npos) << log[2];
}

TEST(FileDownload, AnHttpsAddressIsNeverRedirectedToPlainHttpHoweverItsSchemeIsSpelled) {
    TempDir root, local;
    WriteFile(root / "list.txt", "sent in the clear");
    NginxServer plain({.Root = root.Path(), .ServerConfig = "location = /moved { return 302 /list.txt; }"});
    NginxServer secure({.Root = root.Path(),
                        .Tls = true,
                        .ServerConfig = "location = /old { return 302 " + plain.BaseUrl() + "list.txt; }"});
    TestWorld world;
    world.Deploy(TrustTestCa);
    const std::string rest = secure.BaseUrl().substr(std::string("https").size()) + "old";  // "://127.0.0.1:PORT/old"
    for (const char* scheme : {"https", "HTTPS", "Https"}) {
        SCOPED_TRACE(scheme);
        EXPECT_THROW(FileSystemUtil::DownloadString(scheme + rest, false, "", ""), IoError);
        EXPECT_THROW(FileSystemUtil::DownloadFile(scheme + rest, local / "list.txt", false, "", ""), IoError);
        EXPECT_FALSE(fs::exists(local / "list.txt"));
    }
    // Plain addresses still follow redirects, in any spelling.
    const std::string moved = plain.BaseUrl().substr(std::string("http").size()) + "moved";
    EXPECT_EQ(FileSystemUtil::DownloadString("HTTP" + moved, false, "", ""), "sent in the clear");
}

TEST(FileDownload, ARefusedRedirectSaysSoAndNamesBothAddressesWithoutCredentials) {
    TempDir root, local;
    WriteFile(root / "list.txt", "sent in the clear");
    NginxServer plain({.Root = root.Path()});
    const std::string plainHost = plain.BaseUrl().substr(std::string("http://").size());  // "127.0.0.1:PORT/"
    NginxServer secure({.Root = root.Path(),
                        .Tls = true,
                        .ServerConfig = "location = /old { return 302 http://mover:hidden@" + plainHost +
                                        "list.txt?key=k3y; }\n"
                                        "location = /ftp { return 302 ftp://" +
                                        plainHost + "list.txt; }"});
    TestWorld world;
    world.Deploy(TrustTestCa);
    const std::string secureHost = secure.BaseUrl().substr(std::string("https://").size());
    struct Case {
        std::string address, shown;
    };
    for (const Case& c :
         {Case{"https://reader:s3cret@" + secureHost + "old?token=t0ken",
               "from https://***@" + secureHost + "old?*** to http://***@" + plainHost + "list.txt?***"},
          Case{secure.BaseUrl() + "ftp",
               "from " + secure.BaseUrl() + "ftp to ftp://" + plainHost + "list.txt"}}) {
        SCOPED_TRACE(c.address);
        for (bool toFile : {false, true}) {
            try {
                if (toFile)
                    FileSystemUtil::DownloadFile(c.address, local / "list.txt", false, "", "");
                else
                    FileSystemUtil::DownloadString(c.address, false, "", "");
                ADD_FAILURE() << "the redirect was followed";
            } catch (const IoError& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find("redirect " + c.shown + " was refused"), std::string::npos) << message;
                for (const char* hidden : {"s3cret", "hidden", "t0ken", "k3y", "not supported"})
                    EXPECT_EQ(message.find(hidden), std::string::npos) << message;
            }
            EXPECT_FALSE(fs::exists(local / "list.txt"));
        }
    }
}

TEST(FileDownload, RefusesAnUntrustedCertificateUntilTheTestCaIsSet) {
    TempDir root, local;
    WriteFile(root / "list.txt", "over tls");
    NginxServer server({.Root = root.Path(), .Tls = true});
    std::string url = server.BaseUrl() + "list.txt";

    EXPECT_THROW(FileSystemUtil::DownloadString(url, false, "", ""), IoError);
    EXPECT_THROW(FileSystemUtil::DownloadFile(url, local / "list.txt", false, "", ""), IoError);
    EXPECT_FALSE(fs::exists(local / "list.txt"));
    {
        TestWorld trusting;
        trusting.Deploy(TrustTestCa);
        EXPECT_EQ(FileSystemUtil::DownloadString(url, false, "", ""), "over tls");
        FileSystemUtil::DownloadFile(url, local / "list.txt", false, "", "");
        EXPECT_EQ(ReadFile(local / "list.txt"), "over tls");
    }

    NginxServer wrongHost({.Root = root.Path(), .Tls = true, .WrongHostCertificate = true});
    TestWorld world;
    world.Deploy(TrustTestCa);
    EXPECT_THROW(FileSystemUtil::DownloadString(wrongHost.BaseUrl() + "list.txt", false, "", ""), IoError)
        << "a trusted certificate for another host is refused";
}
