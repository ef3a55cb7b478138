// The forwarder's Windows x64 build run under Wine on a private X server. One Wine prefix, booted
// once, serves the whole program. Two helper programs built by MinGW-w64 stand in for an edition
// (it records its arguments and working folder) and for an edition's window (it starts minimized
// and notes when it has been restored).
//
// Left out, because Wine does not behave as Windows does there:
// - the foreground rules: Windows lets a program bring another's window to the front only under
//   conditions (such as having received the last input) that Wine does not apply, so the tests
//   check that the window is restored, not that it took the focus;
// - folder junctions: Wine cannot make one (its drives are Linux folders), so that a junction is
//   listed but not entered is left to Windows;
// - the timing of a refused connect: Windows retries a connect to a loopback port nobody listens
//   on for about two seconds, Wine hands it to the Linux socket, which is refused at once; only
//   the message and the exit code of the failure are checked.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/urlforwarder/kit/ForwarderTree.h"
#include "tests/urlforwarder/kit/Listeners.h"
#include "tests/urlforwarder/kit/XServer.h"

using namespace urlforwardertest;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

const fs::path windowsForwarder = URLFORWARDER_WINDOWS_EXE;
const fs::path editionStandIn = fs::path(WINDOWS_HELPERS_DIR) / "EditionStandIn.exe";
const fs::path titledWindow = fs::path(WINDOWS_HELPERS_DIR) / "TitledWindow.exe";

// The standard error stream of a Windows program is a text stream: a line feed goes out as CR LF.
const std::string lineEnd = "\r\n";

// The path a Windows program sees under Wine for a Linux path: drive Z: is the Linux root.
std::string WindowsPath(const fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// How long a wait for something that must come may last: a guard against a hang only. On a busy
// two-core machine a window or a started program of a Wine prefix takes tens of seconds.
constexpr int hangGuardMs = 180000;

bool WaitForFile(const fs::path& file, int waitMs) {
    return testsupport::Eventually([&] { return fs::exists(file); }, std::chrono::milliseconds(waitMs));
}

// Waits for a process to end and answers its wait status; kills it when it has not ended
// within `waitMs` (no status then).
std::optional<int> WaitForExit(pid_t pid, int waitMs) {
    int status = 0;
    if (!testsupport::Eventually([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::milliseconds(waitMs))) {
        testsupport::StopServerProcess(pid);
        return std::nullopt;
    }
    return status;
}

// A private Wine prefix on a private X server.
class WineSession {
public:
    WineSession() {
        if (!xvfb_.Running()) {
            problem_ = "Xvfb did not start: " + xvfb_.Problem();
            return;
        }
        options_.Display = xvfb_.Display();
        // Wine keeps to the prefix: a home of its own, no desktop menu entries, no add-on downloads.
        options_.Environment = {"WINEPREFIX=" + (dir_ / "prefix").string(),
                                "WINEDEBUG=-all",
                                "WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d",
                                "HOME=" + (dir_ / "home").string(),
                                "XDG_CONFIG_HOME=" + (dir_ / "home/.config").string(),
                                "XDG_DATA_HOME=" + (dir_ / "home/.local/share").string(),
                                "XDG_CACHE_HOME=" + (dir_ / "home/.cache").string(),
                                "LC_ALL=C.UTF-8"};
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "prefix");  // Wine's server starts in it
        // Wine's server and its background programs are started apart, with no output pipes that
        // they could keep open, and stay between runs; should this program die first, they end
        // with it (tests/support/PidNamespace.h).
        if (!RunQuietly({WINESERVER_PROGRAM, "-p60"}, 30)) {
            problem_ = "wineserver did not start";
        } else if (!RunQuietly({WINE_PROGRAM, "wineboot", "--init"}, 180)) {
            problem_ = "the Wine prefix could not be made";
        } else {
            // A Windows program that lives as long as the session: when a test's last program
            // ends, Wine begins to end its desktop and services, and a window started meanwhile
            // may never appear. Its window's title is no edition's.
            keeper_ = StartProgram({WINE_PROGRAM, "notepad.exe"}, options_);
        }
    }

    ~WineSession() {
        // Ends every Windows program of the prefix, then Wine's server.
        RunQuietly({WINESERVER_PROGRAM, "-k"}, 30);
        RunQuietly({WINESERVER_PROGRAM, "-w"}, 30);
        if (keeper_ > 0) WaitForExit(keeper_, 30000);
    }

    const std::string& Problem() const { return problem_; }
    const RunOptions& Options() const { return options_; }

    // Runs a program with its streams on /dev/null; true when it ended in time with exit code 0.
    bool RunQuietly(const std::vector<std::string>& argv, int limitSeconds) const {
        std::optional<int> status = WaitForExit(StartProgram(argv, options_), limitSeconds * 1000);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

private:
    testsupport::TempDir dir_{"urlforwarder-wine"};
    Xvfb xvfb_;
    RunOptions options_;
    std::string problem_;
    pid_t keeper_ = -1;
};

}  // namespace

class WindowsForwarder : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new WineSession(); }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(fs::exists(windowsForwarder)) << windowsForwarder << " is missing: build the Windows executable "
                                                     "first with the command in the README";
        ASSERT_EQ(session_->Problem(), "");
        NewTree();
    }

    // A fresh forwarder folder with a working folder beside it.
    void NewTree() {
        tree_.emplace(fs::path(), windowsForwarder);
        fs::create_directories(Work());
    }

    void TearDown() override { CloseWindows(); }

    // Asks every open window to close, then waits for all of them.
    void CloseWindows() {
        for (const auto& [window, pid] : windows_) testsupport::WriteFile(window.string() + ".stop", "");
        for (const auto& [window, pid] : windows_)
            EXPECT_TRUE(WaitForExit(pid, hangGuardMs).has_value()) << window << " did not close its window";
        windows_.clear();
    }

    // The folder the forwarder runs in.
    fs::path Work() const { return tree_->Root() / "work"; }

    fs::path AddEdition(const fs::path& relative) { return tree_->AddEdition(relative, editionStandIn); }

    RunResult Run(const Args& args) {
        RunOptions options = session_->Options();
        options.Runner = {WINE_PROGRAM};
        options.WorkingFolder = Work();
        return tree_->Run(args, options);
    }

    // Opens minimized windows with these titles, outside the forwarder's folder, all at once;
    // answers the programs that show them.
    std::vector<fs::path> OpenWindows(const std::vector<std::string>& titles) {
        std::vector<fs::path> programs;
        const std::size_t first = windows_.size();
        for (const std::string& title : titles) {
            fs::path program = windowsFolder_ / ("window" + std::to_string(++openedWindows_) + ".exe");
            fs::copy_file(titledWindow, program);
            windows_.emplace_back(program, StartProgram({WINE_PROGRAM, program.string(), title}, session_->Options()));
            programs.push_back(program);
        }
        for (std::size_t i = first; i < windows_.size(); ++i) {
            const fs::path& program = windows_[i].first;
            const pid_t pid = windows_[i].second;
            int status = 0;
            bool ended = false;
            if (!testsupport::Eventually(
                    [&] { return fs::exists(program.string() + ".ready") || (ended = ::waitpid(pid, &status, WNOHANG) == pid); },
                    std::chrono::milliseconds(hangGuardMs)))
                throw std::runtime_error("no window from " + program.string());
            if (ended && !fs::exists(program.string() + ".ready"))
                throw std::runtime_error(program.string() + " ended without a window, status " + std::to_string(status));
            if (testsupport::ReadFile(program.string() + ".ready") != "minimized")
                throw std::runtime_error("the window of " + program.string() + " did not start minimized");
        }
        return programs;
    }

    static bool Restored(const fs::path& window, int waitMs = hangGuardMs) {
        return WaitForFile(window.string() + ".restored", waitMs);
    }

    // None of these was started: a stand-in that would have been has had time to say so.
    static bool NoneStarted(std::initializer_list<fs::path> editions) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return std::none_of(editions.begin(), editions.end(),
                            [](const fs::path& e) { return fs::exists(e.string() + ".started"); });
    }

    static WineSession* session_;
    std::optional<ForwarderTree> tree_;
    testsupport::TempDir windowsFolder_{"urlforwarder-windows"};
    std::vector<std::pair<fs::path, pid_t>> windows_;  // the windows still open
    int openedWindows_ = 0;
};

WineSession* WindowsForwarder::session_ = nullptr;

TEST_F(WindowsForwarder, NoCandidateEndsWithoutOutput) {
    fs::path lower = AddEdition("corvessa quenly.exe");
    fs::path text = AddEdition("sub/Corvessa Tavrin.txt");
    fs::path other = AddEdition("sub/Other.exe");
    RunResult run = Run({"corvessa://x"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Errors, "");
    EXPECT_TRUE(NoneStarted({lower, text, other}));
}

TEST_F(WindowsForwarder, NeitherRunningStartsQuenlyWithTheLinkAsItsOneArgument) {
    struct Case { Args args; Args started; };
    const std::string link = R"(corvessa://open?a=1 b "q" C:\dir\ x\\"y" caf)" "\xC3\xA9 \xF0\x9F\x98\x80" R"( end\\)";
    for (const Case& c : {Case{{link, "further", "ignored"}, {link}}, Case{{}, {}}}) {
        NewTree();
        fs::path tavrin = AddEdition("a/Corvessa Tavrin.exe");
        fs::path quenly = AddEdition("b/c/Corvessa Quenly.exe");
        RunResult run = Run(c.args);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        EXPECT_EQ(ForwarderTree::StartedWith(quenly), c.started);
        // Started with no working folder of its own: it inherits the forwarder's.
        EXPECT_EQ(testsupport::ReadFile(quenly.string() + ".folder"), WindowsPath(Work()));
        EXPECT_TRUE(NoneStarted({tavrin}));
    }
}

TEST_F(WindowsForwarder, FailedStartIsReportedWithTheShellsErrorValue) {
    fs::path quenly = tree_->Forwarder().parent_path() / "Corvessa Quenly.exe";
    testsupport::WriteFile(quenly, "not a program");
    RunResult run = Run({"corvessa://x"});
    EXPECT_EQ(run.ExitCode, 1);
    // 11: the file is not a valid executable.
    EXPECT_EQ(run.Errors, "Failed to start: " + WindowsPath(quenly) + " (ShellExecute error 11)" + lineEnd);
}

TEST_F(WindowsForwarder, RunningEditionIsRestoredAndGetsTheLinkAsUtf8) {
    struct Case { std::vector<std::string> running; std::string restored; bool toTavrin; };
    const std::string link = "corvessa://join?name=caf\xC3\xA9 \"x\" \\ \xF0\x9F\x98\x80";
    HandOverPortLock lock;
    LoopbackListener tavrinAddress("127.0.0.5"), quenlyAddress("127.0.0.55");
    for (const Case& c : {Case{{"Corvessa Tavrin"}, "Corvessa Tavrin", true},
                          Case{{"Corvessa Tavrin", "Corvessa Quenly"}, "Corvessa Quenly", false}}) {
        CloseWindows();
        NewTree();
        fs::path tavrin = AddEdition("t/Corvessa Tavrin.exe");
        fs::path quenly = AddEdition("q/Corvessa Quenly.exe");
        std::vector<fs::path> windows = OpenWindows(c.running);
        LoopbackListener& receiver = c.toTavrin ? tavrinAddress : quenlyAddress;
        LoopbackListener& other = c.toTavrin ? quenlyAddress : tavrinAddress;

        RunResult run = Run({link});
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        EXPECT_EQ(receiver.TakeConnection(), link);
        EXPECT_EQ(other.TakeConnection(300), std::nullopt);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            bool restored = c.running[i] == c.restored;
            EXPECT_EQ(Restored(windows[i], restored ? hangGuardMs : 300), restored) << c.running[i];
        }

        // Without a link: a connection closed without data.
        EXPECT_EQ(Run({}).ExitCode, 0);
        EXPECT_EQ(receiver.TakeConnection(), "");
        EXPECT_TRUE(NoneStarted({tavrin, quenly}));
    }
}

TEST_F(WindowsForwarder, OnlyAnExactTitleCountsAsRunning) {
    HandOverPortLock lock;
    LoopbackListener second("127.0.0.55");
    fs::path quenly = AddEdition("Corvessa Quenly.exe");
    std::vector<fs::path> windows = OpenWindows({"Corvessa Quenly - Document", "Corvessa Quenly ", "corvessa quenly"});

    RunResult run = Run({"l"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(ForwarderTree::StartedWith(quenly), Args{"l"});
    EXPECT_EQ(second.TakeConnection(300), std::nullopt);
    for (const fs::path& window : windows) EXPECT_FALSE(Restored(window, 100)) << window;
}

TEST_F(WindowsForwarder, NobodyListeningIsAConnectFailure) {
    HandOverPortLock lock;  // no other test's listener on the port
    fs::path quenly = AddEdition("Corvessa Quenly.exe");
    OpenWindows({"Corvessa Quenly"});
    RunResult run = Run({"l"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, "connect() failed to 127.0.0.55:5000" + lineEnd);
    EXPECT_TRUE(NoneStarted({quenly}));
}
