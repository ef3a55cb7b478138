// ctest-labels: server
#include <gtest/gtest.h>
#include <sys/time.h>

#include <functional>
#include <map>
#include <span>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/FtpUploadTarget.h"
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "tests/publishing/ftp/FtpTestSupport.h"
#include "tests/support/FtpServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempDir.h"

namespace launchercore {
namespace {

using testsupport::FtpServer;
using testsupport::TempDir;

class FtpFileOperationsTest : public ::testing::Test {
protected:
    FtpFileOperationsTest() {
        testsupport::WriteFile(root_.Path() / "data.bin", content_);
        testsupport::WriteFile(root_.Path() / "small.bin", std::string(1000, 'x'));
        std::filesystem::create_directories(root_.Path() / "sub");
        session_.SetHost("127.0.0.1");
        session_.SetPort(server_.Port());
        session_.SetCredentials(FtpCredentials{"tester", "secret-word"});
    }

    void Send(FtpTransferStream& stream, const std::string& bytes) {
        stream.Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }

    TempDir root_;
    const std::string content_ = testsupport::RandomBytes(1024 * 1024, 7);
    FtpServer server_{{.Root = root_.Path()}};
    FtpSession session_;
};

TEST_F(FtpFileOperationsTest, UploadsAndDownloadsAMebibyteWithAndWithoutForks) {
    for (bool fork : {true, false}) {
        SCOPED_TRACE(fork ? "fork" : "same session");
        session_.SetForkPerTransfer(fork);
        auto up = session_.OpenWrite("/copy.bin");
        Send(*up, content_);
        EXPECT_EQ(up->CloseWithReply().Code, std::optional<std::string>("226"));
        EXPECT_TRUE(ftptest::SameBytes(testsupport::ReadFile(root_.Path() / "copy.bin"), content_));

        auto down = session_.OpenRead("/copy.bin");
        EXPECT_EQ(down->Length(), static_cast<int64_t>(content_.size()));
        EXPECT_TRUE(ftptest::SameBytes(ftptest::ReadAll(*down), content_));
        down->CloseWithReply();

        auto tail = session_.OpenRead("copy.bin", FtpTransferType::Binary, 1000);
        EXPECT_EQ(tail->Position(), 1000);
        EXPECT_TRUE(ftptest::SameBytes(ftptest::ReadAll(*tail), content_.substr(1000)));
        tail->CloseWithReply();
    }
}

TEST_F(FtpFileOperationsTest, AppendContinuesAtTheRemoteEndAndWriteReplaces) {
    auto append = session_.OpenAppend("/small.bin");
    EXPECT_EQ(append->Length(), 1000);
    EXPECT_EQ(append->Position(), 1000);
    Send(*append, "tail");
    append->CloseWithReply();
    EXPECT_EQ(testsupport::ReadFile(root_.Path() / "small.bin"), std::string(1000, 'x') + "tail");

    auto write = session_.OpenWrite("/small.bin");
    EXPECT_EQ(write->Length(), 1004);
    EXPECT_EQ(write->Position(), 0);
    Send(*write, "new");
    write->CloseWithReply();
    EXPECT_EQ(testsupport::ReadFile(root_.Path() / "small.bin"), "new");
}

TEST_F(FtpFileOperationsTest, SizeAndModificationTime) {
    // This server refuses SIZE in ASCII mode, the mode a new connection starts in.
    EXPECT_EQ(session_.GetFileSize("/data.bin"), static_cast<int64_t>(content_.size()));
    session_.SetTransferType(FtpTransferType::Binary);
    EXPECT_EQ(session_.GetFileSize("/data.bin"), static_cast<int64_t>(content_.size()));
    EXPECT_EQ(session_.GetFileSize("/missing.bin"), -1);
    session_.SetTransferType(FtpTransferType::Ascii);  // chosen by the caller: it stays
    EXPECT_EQ(session_.GetFileSize("/data.bin"), -1);
    session_.SetTransferType(FtpTransferType::Binary);
    EXPECT_THROW(session_.SetTransferType(static_cast<FtpTransferType>(7)), FtpError);

    const timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimes((root_.Path() / "data.bin").c_str(), times), 0);
    EXPECT_TRUE(session_.GetModifiedTime("/data.bin") == std::chrono::system_clock::from_time_t(1600000000));
    EXPECT_TRUE(session_.GetModifiedTime("/missing.bin") == FtpMinDate);
}

TEST_F(FtpFileOperationsTest, RemoteHashVerifiesTheLocalFileAndHashKindsAreChecked) {
    FtpRemoteHash hash = session_.GetRemoteHash("/data.bin");
    EXPECT_TRUE(hash.IsValid());
    EXPECT_TRUE(hash.Verify(root_.Path() / "data.bin"));
    EXPECT_FALSE(hash.Verify(root_.Path() / "small.bin"));

    session_.SetHashKind(FtpHashKind::Md5);
    EXPECT_EQ(session_.GetHashKind(), FtpHashKind::Md5);
    hash = session_.GetRemoteHash("/data.bin");
    EXPECT_EQ(hash.Kind, FtpHashKind::Md5);
    EXPECT_TRUE(hash.Verify(root_.Path() / "data.bin"));

    EXPECT_THROW(session_.SetHashKind(FtpHashKind::Sha512), NotSupportedError);  // not announced
    EXPECT_THROW(session_.SetHashKind(FtpHashKind::Sha1 | FtpHashKind::Md5), ArgumentError);
    EXPECT_THROW(session_.GetRemoteHash(""), ArgumentError);
    EXPECT_THROW(session_.GetRemoteHash("/missing.bin"), FtpReplyError);
}

TEST_F(FtpFileOperationsTest, FoldersAreCreatedRenamedProbedAndRemoved) {
    EXPECT_THROW(session_.CreateDirectory("/a/b/c", false), FtpReplyError);  // parents missing
    session_.CreateDirectory("/a/b/c");
    EXPECT_TRUE(std::filesystem::is_directory(root_.Path() / "a/b/c"));
    session_.CreateDirectory("/a/b/c");  // exists already: nothing to do
    session_.CreateDirectory("/");

    session_.SetWorkingDirectory("/sub");
    for (const char* folder : {"/", ".", "/a/b", "../a", "/a/b/c/"}) EXPECT_TRUE(session_.DirectoryExists(folder)) << folder;
    for (const char* folder : {"/nope", "/data.bin", "c"}) EXPECT_FALSE(session_.DirectoryExists(folder)) << folder;
    EXPECT_EQ(session_.GetWorkingDirectory(), "/sub");  // every probe returned

    session_.Rename("/small.bin", "/a/moved.bin");
    EXPECT_TRUE(std::filesystem::exists(root_.Path() / "a/moved.bin"));
    EXPECT_THROW(session_.Rename("/small.bin", "/x.bin"), FtpReplyError);
    session_.DeleteFile("/a/moved.bin");
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "a/moved.bin"));
    EXPECT_THROW(session_.DeleteFile("/a/moved.bin"), FtpReplyError);

    EXPECT_THROW(session_.DeleteDirectory("/a"), FtpReplyError);  // not empty
    session_.DeleteDirectory("/a/b/c");
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "a/b/c"));
    session_.DeleteDirectory("/");  // the root is never removed
}

TEST_F(FtpFileOperationsTest, ForcedDeleteRemovesATreeAndFileExistsSeesOnlyFiles) {
    testsupport::WriteFile(root_.Path() / "t/f1", "1");
    testsupport::WriteFile(root_.Path() / "t/d/f2", "2");
    std::filesystem::create_directories(root_.Path() / "t/d/e");
    EXPECT_TRUE(session_.FileExists("/t/d/f2"));
    EXPECT_TRUE(session_.FileExists("/small.bin"));
    EXPECT_FALSE(session_.FileExists("/t/d"));        // a folder
    EXPECT_FALSE(session_.FileExists("/t/missing"));
    EXPECT_FALSE(session_.FileExists("/nowhere/f2"));  // no parent

    EXPECT_THROW(session_.DeleteDirectory("/t"), FtpReplyError);  // not empty without force
    session_.DeleteDirectory("/t", true);
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "t"));
    EXPECT_TRUE(std::filesystem::exists(root_.Path() / "data.bin"));
}

// Forced delete of /victim against a scripted LIST (or MLSD) listing, every other command
// refused; the delete must fail. Returns the commands the server saw.
std::vector<std::string> DeleteAgainstListing(const std::string& listing, bool machineList = false) {
    using testsupport::ScriptedFtpConnection;
    const std::string command = machineList ? "MLSD /victim" : "LIST /victim";
    testsupport::ScriptedFtpServer server([&](ScriptedFtpConnection& c) {
        c.Login(machineList ? std::vector<std::string>{"MLST type*;size*;"} : std::vector<std::string>{});
        while (auto line = c.ReadLine()) {
            if (*line == "QUIT") return c.Reply("221 bye");
            if (*line == "EPSV") {
                c.Reply("229 Entering Extended Passive Mode (|||" + std::to_string(c.ListenForData()) + "|)");
            } else if (*line == "PWD") {
                c.Reply("257 \"/\" is the current folder");
            } else if (*line == command) {
                c.AcceptData();
                c.Reply("150 here it comes");
                c.SendData(listing);
                c.CloseData();
                c.Reply("226 done");
            } else {
                c.Reply(line->rfind("TYPE", 0) == 0 ? "200 ok" : "550 no");
            }
        }
    });
    FtpSession session;
    session.SetHost("127.0.0.1");
    session.SetPort(server.Port());
    session.SetCredentials(FtpCredentials{"user", "pw"});
    session.SetReadTimeout(5000);
    session.SetDataReadTimeout(5000);
    EXPECT_THROW(session.DeleteDirectory("/victim", true), FtpError);
    session.Dispose();
    return server.Commands();
}

TEST_F(FtpFileOperationsTest, MachineListingParsesWhole) {
    std::map<std::string, std::pair<FtpEntryType, int64_t>> seen;
    for (const auto& entry : session_.ListDirectory("/"))
        seen[entry.FullName.value_or("?")] = {entry.Type, entry.Type == FtpEntryType::File ? entry.Size : 0};
    const std::map<std::string, std::pair<FtpEntryType, int64_t>> expected = {
        {"/data.bin", {FtpEntryType::File, static_cast<int64_t>(content_.size())}},
        {"/small.bin", {FtpEntryType::File, 1000}},
        {"/sub", {FtpEntryType::Directory, 0}},
    };
    EXPECT_EQ(seen, expected);
}

TEST(FtpForcedDelete, NamesLeadingOutsideTheFolderAndLinksStopIt) {
    const char* lines[] = {
        "-rw-r--r-- 1 u g 5 Jan 01  2020 /",
        "-rw-r--r-- 1 u g 5 Jan 01  2020 ../x",
        "-rw-r--r-- 1 u g 5 Jan 01  2020 ..\\..\\x",
        "drwxr-xr-x 1 u g 5 Jan 01  2020 /etc",
        "drwxr-xr-x 1 u g 5 Jan 01  2020 ./../../home",
        "lrwxrwxrwx 1 u g 5 Jan 01  2020 link -> /etc",
    };
    const char* machineLines[] = {
        "type=OS.unix=symlink; link",
        "type=OS.unix=slink:/etc; link",
    };
    for (bool machineList : {false, true}) {
        for (const char* line : machineList ? std::span<const char* const>(machineLines) : std::span<const char* const>(lines)) {
            SCOPED_TRACE(line);
            auto commands = DeleteAgainstListing(std::string(line) + "\r\n", machineList);
            for (const auto& command : commands) {
                EXPECT_NE(command.rfind("DELE", 0), 0u) << command;
                EXPECT_NE(command.rfind("RMD", 0), 0u) << command;
            }
        }
    }
}

TEST_F(FtpFileOperationsTest, AUtf8PathMayBeTheFirstCallOfANewSession) {
    testsupport::WriteFile(root_.Path() / "grüße.bin", "read me");
    testsupport::WriteFile(root_.Path() / "añadir.bin", "append");
    auto written = [this](FtpTransferStream& stream) {
        Send(stream, " more");
        stream.CloseWithReply();
    };
    struct Case {
        const char* name;
        std::function<void(FtpSession&)> act;
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"read",
         [](FtpSession& s) {
             auto stream = s.OpenRead("/grüße.bin");
             EXPECT_EQ(ftptest::ReadAll(*stream), "read me");
             stream->CloseWithReply();
         },
         "grüße.bin", "read me"},
        {"write", [&](FtpSession& s) { written(*s.OpenWrite("/neu-ü.bin")); }, "neu-ü.bin", " more"},
        {"append", [&](FtpSession& s) { written(*s.OpenAppend("/añadir.bin")); }, "añadir.bin", "append more"},
        {"begun read",
         [](FtpSession& s) {
             auto stream = s.EndOpenRead(s.BeginOpenRead("/grüße.bin"));
             EXPECT_EQ(ftptest::ReadAll(*stream), "read me");
             stream->CloseWithReply();
         },
         "grüße.bin", "read me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession session;
        session.SetHost("127.0.0.1");
        session.SetPort(server_.Port());
        session.SetCredentials(FtpCredentials{"tester", "secret-word"});
        EXPECT_NO_THROW(c.act(session));
        EXPECT_EQ(testsupport::ReadFile(root_.Path() / c.file), c.expected);
    }
}

TEST_F(FtpFileOperationsTest, AddressTransfersNeedAFilePath) {
    const std::string base = "ftp://tester:secret-word@127.0.0.1:" + std::to_string(server_.Port());
    auto stream = FtpSession::OpenReadUri(base + "/data.bin");
    EXPECT_TRUE(ftptest::SameBytes(ftptest::ReadAll(*stream), content_));
    stream->CloseWithReply();
    auto up = FtpSession::OpenWriteUri(base + "/sub/new.bin");
    Send(*up, "hello");
    up->CloseWithReply();
    EXPECT_EQ(testsupport::ReadFile(root_.Path() / "sub/new.bin"), "hello");

    EXPECT_THROW(FtpSession::OpenReadUri(base + "/sub/"), FormatError);
    EXPECT_THROW(FtpSession::OpenReadUri(base), FormatError);
    EXPECT_THROW(FtpSession::OpenAppendUri(base + "/a%0Ab"), FormatError);
}

// The server resolves the ".." it is sent: an encoded one in an address would lead an upload, or
// a folder the upload target makes, out of the folder the address names.
TEST_F(FtpFileOperationsTest, AnEncodedDotSegmentNeverLeadsOutOfTheAddressedFolder) {
    const std::string base = "ftp://tester:secret-word@127.0.0.1:" + std::to_string(server_.Port()) + "/sub/";
    ftptest::UploadToAddress(base + "w1.bin", "inside");
    EXPECT_EQ(testsupport::ReadFile(root_.Path() / "sub" / "w1.bin"), "inside");
    const FtpUploadTarget target("127.0.0.1", server_.Port(), "tester", "secret-word", FtpTlsMode::None);
    EXPECT_TRUE(target.EnsureRemoteDirectory(base + "made"));
    EXPECT_TRUE(std::filesystem::is_directory(root_.Path() / "sub" / "made"));

    for (const char* escape : {"%2E%2E/", "%2e%2E/", "..%2F", "..%5C", "%2E/..%2F"}) {
        SCOPED_TRACE(escape);
        EXPECT_THROW(ftptest::UploadToAddress(base + escape + "w2.bin", "outside"), FormatError);
        EXPECT_FALSE(target.EnsureRemoteDirectory(base + escape + "made2"));
    }
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "w2.bin"));
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "made2"));
}

// Whatever fails in an operation on an address with a password, neither its error nor the trace
// shows the password: where they name the address, they name it without the user information.
TEST_F(FtpFileOperationsTest, NoFailureOfAnAddressOperationShowsItsPassword) {
    const std::string server = "127.0.0.1:" + std::to_string(server_.Port());
    const FtpUploadTarget target("127.0.0.1", server_.Port(), "tester", "secret-word", FtpTlsMode::None);
    struct Operation {
        const char* name;
        std::function<void(const std::string&)> run;
    };
    const Operation operations[] = {
        {"connect", [](const std::string& a) { FtpSession::ConnectUri(a); }},
        {"read", [](const std::string& a) { FtpSession::OpenReadUri(a); }},
        {"write", [](const std::string& a) { FtpSession::OpenWriteUri(a); }},
        {"append", [](const std::string& a) { FtpSession::OpenAppendUri(a); }},
        {"upload target's folder", [&](const std::string& a) { target.EnsureRemoteDirectory(a); }},
    };
    struct Case {
        const char* name;
        std::string password;
        std::string address;     // `password` stands for itself
        std::string shown = {};  // what the error names when the transfers refuse the address
    };
    const Case cases[] = {
        {"a folder", "secret-word", "ftp://tester:secret-word@" + server + "/sub/",
         "ftp://***@" + server + "/sub/"},
        {"a missing folder", "secret-word", "ftp://tester:secret-word@" + server + "/nowhere/x.bin"},
        {"a wrong password", "wrong-S3cret", "ftp://tester:wrong-S3cret@" + server + "/data.bin"},
        {"no server", "secret-word",
         "ftp://tester:secret-word@127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) +
             "/data.bin"},
        {"a bad escape", "secret-word", "ftp://tester:secret-word@" + server + "/a%zz"},
        {"an encoded dot segment", "secret-word", "ftp://tester:secret-word@" + server + "/sub/%2E%2E/x"},
        {"an unencoded '@'", "secret-word", "ftp://tes@ter:secret-word@" + server + "/data.bin"},
        {"a bad port", "secret-word", "ftp://tester:secret-word@127.0.0.1:70000/data.bin"},
    };
    for (const Operation& operation : operations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(operation.name) + ", " + c.name);
            ftptest::ScopedTrace trace;
            std::string message;
            try {
                operation.run(c.address);
            } catch (const std::exception& e) {
                message = e.what();
            }
            EXPECT_EQ(message.find(c.password), std::string::npos) << message;
            EXPECT_EQ(trace.Text().find(c.password), std::string::npos) << trace.Text();
            if (!c.shown.empty() && !message.empty()) {
                EXPECT_NE(message.find(c.shown), std::string::npos) << message;
            }
        }
    }
}

}  // namespace
}  // namespace launchercore
