// ctest-labels: server
// The FTP upload target against pyftpdlib (over explicit TLS by default) and a scripted server.
#include "launchercore/publishing/FtpUploadTarget.h"

#include <gtest/gtest.h>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "tests/publishing/ftp/FtpTestSupport.h"
#include "tests/support/FtpServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;
using testsupport::FtpServer;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class FtpUploadTargetTest : public ::testing::Test {
protected:
    ftptest::ScopedTrust trust_;  // the transfer policy: sessions made by the target trust the test CA
    TempDir remote_;
    TempDir local_;
    FtpServer server_{{.Root = remote_.Path(), .Tls = true, .RequireTls = true}};
    FtpUploadTarget target_{"127.0.0.1", server_.Port(), "tester", "secret-word"};

    std::string Address(const std::string& path) const { return server_.BaseUrl() + path; }
};

TEST_F(FtpUploadTargetTest, UploadsIntoANewFolderOverTlsAndReusesAnExistingOne) {
    const std::string bytes = testsupport::RandomBytes(1024 * 1024 + 17, 7);
    WriteFile(local_.Path() / "patch.zip", bytes);
    fs::create_directories(remote_.Path() / "patches");
    target_.Upload(local_.Path() / "patch.zip", "/patches/latest");
    EXPECT_TRUE(ftptest::SameBytes(ReadFile(remote_.Path() / "patches" / "latest" / "patch.zip"), bytes));

    WriteFile(local_.Path() / "second.txt", "second");
    target_.Upload(local_.Path() / "second.txt", "/patches/latest/");
    EXPECT_EQ(ReadFile(remote_.Path() / "patches" / "latest" / "second.txt"), "second");
    EXPECT_TRUE(fs::exists(remote_.Path() / "patches" / "latest" / "patch.zip"));

    const std::string log = server_.Log();
    EXPECT_NE(log.find("AUTH TLS"), std::string::npos);
    EXPECT_NE(log.find("QUIT"), std::string::npos);  // each upload's session ended
    EXPECT_EQ(log.find("secret-word"), std::string::npos);
}

TEST_F(FtpUploadTargetTest, NothingRemoteHappensForAMissingFileAWrongPasswordOrABadName) {
    EXPECT_THROW(target_.Upload(local_.Path() / "missing.zip", "/made-anyway"), FileNotFoundError);

    WriteFile(local_.Path() / "patch.zip", "bytes");
    FtpUploadTarget wrong("127.0.0.1", server_.Port(), "tester", "wrong-word");
    EXPECT_THROW(wrong.Upload(local_.Path() / "patch.zip", "/made-anyway"), FtpReplyError);

    EXPECT_THROW(target_.Upload(local_.Path() / "patch.zip", "/made\r\nDELE patch.zip"), ArgumentError);
    WriteFile(local_.Path() / "line\nbreak", "bytes");
    EXPECT_THROW(target_.Upload(local_.Path() / "line\nbreak", "/made-anyway"), ArgumentError);

    EXPECT_FALSE(fs::exists(remote_.Path() / "made-anyway"));
    EXPECT_EQ(server_.Log().find("MKD"), std::string::npos);
}

TEST(FtpUploadTarget, RefusesToLogInWithoutTlsUnlessPlainFtpIsConfigured) {
    TempDir remote, local;
    FtpServer plain({.Root = remote.Path()});
    WriteFile(local.Path() / "file.bin", "plain bytes");
    FtpUploadTarget secure("127.0.0.1", plain.Port(), "tester", "secret-word");
    EXPECT_THROW(secure.Upload(local.Path() / "file.bin", "/out"), FtpError);
    EXPECT_EQ(plain.Log().find("PASS"), std::string::npos);

    FtpUploadTarget configuredPlain("127.0.0.1", plain.Port(), "tester", "secret-word", FtpTlsMode::None);
    configuredPlain.Upload(local.Path() / "file.bin", "/out");
    EXPECT_EQ(ReadFile(remote.Path() / "out" / "file.bin"), "plain bytes");
}

TEST(FtpUploadTarget, AFinalRefusalOfTheTransferFailsTheUpload) {
    for (const char* final : {"552 Exceeded storage allocation", "451 Local error in processing"}) {
        SCOPED_TRACE(final);
        testsupport::ScriptedFtpServer server([final](testsupport::ScriptedFtpConnection& c) {
            c.Login({"EPSV"});
            while (auto line = c.ReadLine()) {
                const std::string verb = line->substr(0, line->find(' '));
                if (verb == "QUIT") return c.Reply("221 bye");
                if (verb == "PWD") c.Reply("257 \"/\"");
                else if (verb == "CWD" || verb == "MKD") c.Reply(verb == "CWD" ? "250 ok" : "257 created");
                else if (verb == "TYPE") c.Reply("200 ok");
                else if (verb == "EPSV") c.Reply("229 Entering Extended Passive Mode (|||" + std::to_string(c.ListenForData()) + "|)");
                else if (verb == "STOR") {
                    c.AcceptData();
                    c.Reply("150 go ahead");
                    c.ReceiveData();
                    c.CloseData();
                    c.Reply(final);
                } else c.Reply("502 not scripted");
            }
        });
        TempDir local;
        WriteFile(local.Path() / "big.bin", std::string(100000, 'b'));
        FtpUploadTarget target("127.0.0.1", server.Port(), "user", "pw", FtpTlsMode::None);
        EXPECT_THROW(target.Upload(local.Path() / "big.bin", "/full"), FtpReplyError);
    }
}

TEST_F(FtpUploadTargetTest, EnsureRemoteDirectoryAnswersWhetherTheFolderIsThere) {
    fs::create_directories(remote_.Path() / "exists");
    FtpUploadTarget wrong("127.0.0.1", server_.Port(), "tester", "wrong-word");
    FtpUploadTarget closed("127.0.0.1", 1, "tester", "secret-word");
    struct Case {
        const char* name;
        const FtpUploadTarget& target;
        std::string address;
        bool expected;
    } cases[] = {
        {"new folder", target_, Address("fresh"), true},
        {"existing folder (550)", target_, Address("exists"), true},
        {"parent missing (550, still absent)", target_, Address("no/such/parent"), false},
        {"wrong password", wrong, Address("by-wrong"), false},
        {"another port", target_, "ftp://127.0.0.1:1/elsewhere", false},
        {"unreachable server", closed, "ftp://127.0.0.1:1/unreachable", false},
        {"another scheme", target_, "http://127.0.0.1:" + std::to_string(server_.Port()) + "/web", false},
        {"not an address", target_, "not a url", false},
        {"encoded line break", target_, Address("a%0d%0aDELE%20x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.target.EnsureRemoteDirectory(c.address), c.expected);
    }
    EXPECT_TRUE(fs::is_directory(remote_.Path() / "fresh"));
    EXPECT_FALSE(fs::exists(remote_.Path() / "by-wrong"));
    EXPECT_FALSE(fs::exists(remote_.Path() / "no"));
}

TEST(FtpUploadTarget, EnsureRemoteDirectorySendsTheLoginOnlyToItsOwnServer) {
    testsupport::ScriptedFtpServer server([](testsupport::ScriptedFtpConnection& c) { c.Login(); });
    FtpUploadTarget target("127.0.0.1", server.Port(), "user", "pw", FtpTlsMode::None);
    const std::string port = std::to_string(server.Port());
    for (const std::string& address : {"ftp://localhost:" + port + "/x", "ftp://user:pw@LOCALHOST:" + port + "/x",
                                       "ftp://127.0.0.1:" + std::to_string(server.Port() + 1) + "/x"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(target.EnsureRemoteDirectory(address));
    }
    EXPECT_EQ(server.Connections(), 0);
}

}  // namespace
}  // namespace launchercore
