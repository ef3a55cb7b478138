// ctest-labels: server threaded
// The begin/end pairs of the FTP session, against pyftpdlib and a scripted server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "platform/ThreadPool.h"
#include "tests/publishing/ftp/FtpTestSupport.h"
#include "tests/support/FtpServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempDir.h"

namespace launchercore {
namespace {

using namespace std::chrono_literals;
using testsupport::FtpServer;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Returns a configured session that is not yet connected. Most tests here begin an operation right
// away and rely on the session connecting itself.
std::unique_ptr<FtpSession> SessionOn(uint16_t port) {
    auto session = std::make_unique<FtpSession>();
    session->SetHost("127.0.0.1");
    session->SetPort(port);
    session->SetCredentials(FtpCredentials{"tester", "secret-word"});
    session->SetReadTimeout(5000);
    return session;
}

// The order of the members matters. They are destroyed in reverse, so the session goes first, then
// the server it talks to, and last the folder the server works in.
class FtpAsyncTest : public ::testing::Test {
protected:
    TempDir root_;
    FtpServer server_{{.Root = root_.Path()}};
    std::unique_ptr<FtpSession> session_ = SessionOn(server_.Port());
};

// Each Begin is ended at once, so the steps run strictly one after another and build on each
// other: the transfer type, the working directory and the files made by one step are used by later
// ones.
TEST_F(FtpAsyncTest, EveryPairReturnsWhatItsOperationReturns) {
    const std::string content = testsupport::RandomBytes(300000, 7);
    FtpSession& s = *session_;
    s.EndConnect(s.BeginConnect());
    EXPECT_TRUE(s.IsConnected());
    EXPECT_EQ(s.EndSendCommand(s.BeginSendCommand("NOOP")).Code, std::optional<std::string>("200"));
    s.EndSetTransferType(s.BeginSetTransferType(FtpTransferType::Ascii));
    EXPECT_EQ(s.EndGetFileSize(s.BeginGetFileSize("/")), -1);  // this server refuses SIZE in ASCII mode
    // Binary has to be restored here, because the size queries further down would be refused in
    // ASCII mode.
    s.EndSetTransferType(s.BeginSetTransferType(FtpTransferType::Binary));

    s.EndCreateDirectory(s.BeginCreateDirectory("/up/nested"));  // forced: parents too
    EXPECT_TRUE(std::filesystem::is_directory(root_.Path() / "up" / "nested"));
    s.EndCreateDirectory(s.BeginCreateDirectory("/up/flat", false));
    EXPECT_TRUE(s.EndDirectoryExists(s.BeginDirectoryExists("/up/flat")));

    auto write = s.EndOpenWrite(s.BeginOpenWrite("/up/nested/file.bin"));
    write->Write({reinterpret_cast<const uint8_t*>(content.data()), content.size()});
    // The stream is closed with its reply before the file is opened again for appending, so the
    // first upload is complete by then.
    write->CloseWithReply();
    auto append = s.EndOpenAppend(s.BeginOpenAppend("/up/nested/file.bin", FtpTransferType::Binary));
    // An append stream starts counting at the existing size, 300000 here, and not at zero.
    EXPECT_EQ(append->Position(), static_cast<int64_t>(content.size()));
    append->Write({reinterpret_cast<const uint8_t*>("tail"), 4});
    append->CloseWithReply();
    EXPECT_TRUE(ftptest::SameBytes(ReadFile(root_.Path() / "up" / "nested" / "file.bin"), content + "tail"));

    // The read starts at offset 1000, so 299004 of the 300004 bytes are expected: the content
    // without its first 1000, then the 4 of the tail.
    auto read = s.EndOpenRead(s.BeginOpenRead("/up/nested/file.bin", int64_t{1000}));
    EXPECT_TRUE(ftptest::SameBytes(ftptest::ReadAll(*read), content.substr(1000) + "tail"));
    read->CloseWithReply();
    EXPECT_EQ(s.EndGetFileSize(s.BeginGetFileSize("/up/nested/file.bin")), static_cast<int64_t>(content.size() + 4));
    EXPECT_NE(s.EndGetModifiedTime(s.BeginGetModifiedTime("/up/nested/file.bin")), FtpMinDate);
    EXPECT_TRUE(s.EndFileExists(s.BeginFileExists("/up/nested/file.bin")));

    s.EndSetHashKind(s.BeginSetHashKind(FtpHashKind::Sha256));
    EXPECT_EQ(s.EndGetHashKind(s.BeginGetHashKind()), FtpHashKind::Sha256);
    FtpRemoteHash hash = s.EndGetRemoteHash(s.BeginGetRemoteHash("/up/nested/file.bin"));
    // Compares the server's hash with one computed from the local file, which is possible because
    // the server's root is a folder on this machine.
    EXPECT_TRUE(hash.Verify(root_.Path() / "up" / "nested" / "file.bin"));

    s.EndRename(s.BeginRename("/up/nested/file.bin", "/up/nested/renamed.bin"));
    // The listings without a path and the relative name "renamed.bin" below depend on this
    // directory.
    s.EndSetWorkingDirectory(s.BeginSetWorkingDirectory("/up/nested"));
    EXPECT_EQ(s.EndGetWorkingDirectory(s.BeginGetWorkingDirectory()), "/up/nested");
    auto here = s.EndListDirectory(s.BeginListDirectory());
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(here[0].Name(), std::optional<std::string>("renamed.bin"));
    EXPECT_EQ(s.EndListDirectory(s.BeginListDirectory("/up", FtpListingOptions::None)).size(), 2u);
    EXPECT_EQ(s.EndListNames(s.BeginListNames()), std::vector<std::string>{"renamed.bin"});
    auto info = s.EndGetEntryInfo(s.BeginGetEntryInfo("renamed.bin"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Size, static_cast<int64_t>(content.size() + 4));
    // The path exists but is a directory, so asking for a file of that name must answer false.
    EXPECT_FALSE(s.EndFileExists(s.BeginFileExists("/up/nested", FtpListingOptions::ForceList)));

    s.EndDeleteFile(s.BeginDeleteFile("/up/nested/renamed.bin"));
    // Leaves /up/nested before /up is deleted, so the session is not standing in a directory that
    // is about to go.
    s.EndSetWorkingDirectory(s.BeginSetWorkingDirectory("/"));
    // Written straight to disk so that /up is not empty. Deleting it then succeeds only if its
    // contents are removed as well.
    WriteFile(root_.Path() / "up" / "flat" / "left.txt", "x");
    s.EndDeleteDirectory(s.BeginDeleteDirectory("/up"));  // the path alone is forced
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "up"));

    s.EndDisconnect(s.BeginDisconnect());
    EXPECT_FALSE(s.IsConnected());
}

// All 48 operations are begun before the first is ended. They share one control connection, so
// each command and its reply must be finished before the next command is sent.
TEST_F(FtpAsyncTest, OperationsBegunTogetherRunOneExchangeAtATime) {
    // Files of distinct sizes: a reply read by the wrong call would show as a wrong size.
    constexpr int count = 24;
    // File i has 100 + i bytes, so the sizes run from 100 to 123 and each belongs to one file.
    for (int i = 0; i < count; ++i) WriteFile(root_.Path() / ("f" + std::to_string(i)), std::string(100 + i, 'x'));
    session_->SetTransferType(FtpTransferType::Binary);
    std::vector<FtpAsyncResult> sizes, probes;
    for (int i = 0; i < count; ++i) {
        sizes.push_back(session_->BeginGetFileSize("/f" + std::to_string(i)));
        probes.push_back(session_->BeginSendCommand("NOOP"));
    }
    // Ended in reverse order, so each result must be kept with its own handle and not handed out
    // in order of completion.
    for (int i = count - 1; i >= 0; --i) {
        EXPECT_EQ(session_->EndGetFileSize(sizes[i]), 100 + i);
        EXPECT_EQ(session_->EndSendCommand(probes[i]).Code, std::optional<std::string>("200"));
    }
}

// A handle can be ended once, by the session that began it and with the End that matches its
// Begin. A refused call must not use the handle up.
TEST_F(FtpAsyncTest, EndRefusesForeignRepeatedAndMismatchedHandles) {
    auto handle = session_->BeginGetWorkingDirectory();
    EXPECT_THROW(session_->EndGetFileSize(handle), InvalidCastError);
    try {
        session_->EndConnect(handle);
    } catch (const InvalidCastError& e) {
        EXPECT_NE(std::string(e.what()).find("EndConnect"), std::string::npos) << e.what();
    }
    EXPECT_EQ(session_->EndGetWorkingDirectory(handle), "/");  // the mismatch left it pending
    // The successful call above consumed the handle, so a second one is an error and does not
    // return the old result again.
    EXPECT_THROW(session_->EndGetWorkingDirectory(handle), InvalidOperationError);

    auto other = SessionOn(server_.Port());
    auto foreign = other->BeginSendCommand("NOOP");
    EXPECT_THROW(session_->EndSendCommand(foreign), InvalidOperationError);
    // The refusal by the wrong session left the handle intact, so its own session can still
    // collect the reply.
    EXPECT_EQ(other->EndSendCommand(foreign).Code, std::optional<std::string>("200"));
    EXPECT_THROW(session_->EndSendCommand(nullptr), InvalidOperationError);
}

// An error during the operation does not escape on the thread that runs it. It is kept in the
// handle, the callback is still called, and the matching End throws it to the caller.
TEST_F(FtpAsyncTest, AFailingOperationCompletesItsHandleAndEndRaisesItsError) {
    std::promise<void> called;
    auto handle = session_->BeginDeleteFile("/missing.txt", [&](const FtpAsyncResult&) { called.set_value(); });
    // The time limit turns a callback that never comes into a failed test instead of a hang.
    ASSERT_EQ(called.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(handle->IsCompleted());
    try {
        session_->EndDeleteFile(handle);
        ADD_FAILURE() << "no error";
    } catch (const FtpReplyError& e) {
        EXPECT_EQ(e.Code(), std::optional<std::string>("550"));
    }
}

TEST_F(FtpAsyncTest, EndInsideTheCallbackReturnsTheResultAndTheStateTravels) {
    WriteFile(root_.Path() / "seven.bin", "1234567");
    session_->SetTransferType(FtpTransferType::Binary);
    std::promise<std::pair<int64_t, std::string>> seen;
    session_->BeginGetFileSize(
        "/seven.bin",
        [&](const FtpAsyncResult& handle) {
            // End may be called here because the operation is complete before its callback runs.
            // The any_cast needs the exact stored type, which is why the state is passed as a
            // std::string and not as a literal.
            seen.set_value({session_->EndGetFileSize(handle), std::any_cast<std::string>(handle->AsyncState())});
        },
        std::string("caller's state"));
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::make_pair(int64_t{7}, std::string("caller's state")));
}

// The operation has finished before the session is disposed, so a result exists. End must refuse
// it all the same.
TEST_F(FtpAsyncTest, AfterDisposeEndAndBeginRaiseTheDisposedError) {
    auto pending = session_->BeginSendCommand("NOOP");
    pending->Wait();
    session_->Dispose();
    EXPECT_THROW(session_->EndSendCommand(pending), ObjectDisposedError);
    EXPECT_THROW(session_->BeginSendCommand("NOOP"), ObjectDisposedError);
}

// A derived session's replacements run when begun, and its destructor waits for them first.
class FixedSizeSession : public FtpSession {
public:
    // The wait has to happen in this destructor. By the time the base destructor runs, the derived
    // part is gone and a virtual call would reach the base GetFileSize instead of the replacement.
    ~FixedSizeSession() override { WaitForBegunOperations(); }
    int64_t GetFileSize(const std::string&) override { return 4242; }
};

// No host is set and no server runs, so 4242 can only come from the override, reached through the
// virtual call.
TEST(FtpAsync, BeginCallsADerivedSessionsReplacement) {
    FixedSizeSession session;
    EXPECT_EQ(session.EndGetFileSize(session.BeginGetFileSize("/anything")), 4242);
}

// A server that answers NOOP only after a pause, so a call is still running when its session goes.
class SlowServer {
public:
    // The loop ends at QUIT or when no further line arrives. The pause comes before the reply to
    // NOOP, so the client's call stays open for at least 300 ms.
    testsupport::ScriptedFtpServer server{[](testsupport::ScriptedFtpConnection& c) {
        c.Login();
        while (auto line = c.ReadLine()) {
            if (*line == "QUIT") return c.Reply("221 bye");
            if (*line == "NOOP") std::this_thread::sleep_for(300ms);
            c.Reply(line->rfind("NOOP", 0) == 0 ? "200 slow ok" : "502 not scripted");
        }
    }};
};

TEST(FtpAsync, ASessionDestroyedWhileACallRunsWaitsForItAndItsCallback) {
    SlowServer slow;
    auto session = SessionOn(slow.server.Port());
    // Connecting first leaves only the NOOP exchange for the call below, so the short sleep is
    // enough for it to be under way.
    session->Connect();
    std::atomic<bool> calledBack{false};
    std::atomic<bool> completedInCallback{false};
    session->BeginSendCommand("NOOP", [&](const FtpAsyncResult& handle) {
        // Holds the callback open for a while. If the destructor waited only for the reply and not
        // for the callback, calledBack would still be false when it is checked.
        std::this_thread::sleep_for(50ms);
        completedInCallback = handle->IsCompleted();
        calledBack = true;
    });
    std::this_thread::sleep_for(50ms);  // the NOOP is on its way
    // The destructor starts about 50 ms into the 300 ms pause, so it has to block until the reply
    // has come and the callback has returned.
    session.reset();                    // disposes, then waits for the running call
    EXPECT_TRUE(calledBack);
    EXPECT_TRUE(completedInCallback);
}

TEST(FtpAsync, ASessionMayBeDestroyedFromItsOwnCallback) {
    SlowServer slow;
    // Released to a raw pointer because the callback deletes the session, and a unique_ptr here
    // would delete it a second time.
    auto* session = SessionOn(slow.server.Port()).release();
    std::promise<std::string> done;
    session->BeginSendCommand("NOOP", [&](const FtpAsyncResult& handle) {
        // The message is copied into a local string first, since neither the session nor its reply
        // may be needed after the delete.
        std::string message = session->EndSendCommand(handle).Message.value_or("");
        delete session;  // must not wait for this very callback
        // Set after the delete, so a ready future proves that the destructor returned. If it
        // waited for the callback it runs in, neither could finish and the wait below would time
        // out.
        done.set_value(message);
    });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "slow ok");
}

}  // namespace
}  // namespace launchercore
