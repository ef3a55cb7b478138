#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/NativeProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
namespace fs = std::filesystem;

namespace {

// A script that reports how it was started into <report>, then renames it to <report>.done.
void WriteReportingScript(const fs::path& script, const fs::path& report) {
    testsupport::WriteFile(script, "#!/bin/sh\n"
                                   "r='" + report.string() + "'\n"
                                   "f0=$(readlink /proc/$$/fd/0); f1=$(readlink /proc/$$/fd/1)\n"
                                   "f2=$(readlink /proc/$$/fd/2)\n"
                                   "{ pwd; echo \"$0\"; echo \"$#\"; echo \"$f0\"; echo \"$f1\"; echo \"$f2\"\n"
                                   "  [ -e /proc/$$/fd/42 ] && echo leaked || echo closed\n"
                                   "  grep SigIgn /proc/$$/status\n"
                                   "  cat /proc/$$/stat; } > \"$r\"\n"
                                   "mv \"$r\" \"$r.done\"\n");
    ::chmod(script.c_str(), 0755);
}

std::vector<std::string> ReadReport(const fs::path& report) {
    fs::path done = report.string() + ".done";
    EXPECT_TRUE(testsupport::Eventually([&] { return fs::exists(done); })) << "the started program did not report";
    std::ifstream in(done);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The session id field of a /proc/<pid>/stat line (the 4th field after the command name).
pid_t SessionOf(const std::string& statLine) {
    std::istringstream rest(statLine.substr(statLine.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0, pgrp = 0, session = 0;
    rest >> state >> ppid >> pgrp >> session;
    return session;
}

bool Gone(int32_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

}  // namespace

class NativeProcessTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"native-process"};
};

TEST_F(NativeProcessTest, StartsThePathAloneInItsWorkingFolder) {
    fs::path folder = dir / "edition folder";
    fs::create_directories(folder / "work dir");
    // A shorter path's program that a split command line would start instead.
    WriteReportingScript(folder / "my", dir / "wrong");
    WriteReportingScript(folder / "my tool.sh", dir / "report");
    // A descriptor the launcher holds open must not reach the child.
    int leak = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(::dup2(leak, 42), 42);
    ::signal(SIGUSR1, SIG_IGN);

    int32_t pid = NativeProcess::StartProcess(folder / "my tool.sh", folder / "work dir", false);
    ::close(42);
    ::close(leak);
    ::signal(SIGUSR1, SIG_DFL);
    EXPECT_GT(pid, 0);

    auto lines = ReadReport(dir / "report");
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], (folder / "work dir").string());
    EXPECT_EQ(lines[1], (folder / "my tool.sh").string());
    EXPECT_EQ(lines[2], "0") << "no arguments beyond the path";
    char own[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/fd/1", own, sizeof own - 1), 0);
    EXPECT_EQ(lines[4], own) << "a visible program shares the launcher's output";
    EXPECT_EQ(lines[6], "closed");
    // No classic signal is ignored (glibc itself keeps its two internal real-time ones ignored).
    EXPECT_EQ(std::stoull(lines[7].substr(lines[7].find('\t') + 1), nullptr, 16) & 0x7FFFFFFFu, 0u) << lines[7];
    EXPECT_EQ(SessionOf(lines[8]), ::getsid(0));
    EXPECT_FALSE(fs::exists(dir / "wrong.done"));
}

TEST_F(NativeProcessTest, HiddenProgramsGetNullStreamsAndTheirOwnSession) {
    WriteReportingScript(dir / "tool", dir / "report");
    int32_t pid = NativeProcess::StartProcess(dir / "tool", dir.Path(), true);
    auto lines = ReadReport(dir / "report");
    ASSERT_EQ(lines.size(), 9u);
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(lines[i], "/dev/null");
    EXPECT_EQ(SessionOf(lines[8]), pid);
}

TEST_F(NativeProcessTest, RelativePathsAreTakenFromTheCurrentFolder) {
    fs::create_directories(dir / "here");
    fs::create_directories(dir / "there");
    WriteReportingScript(dir / "here" / "tool", dir / "here-report");
    WriteReportingScript(dir / "there" / "tool", dir / "there-report");
    fs::path previous = fs::current_path();
    fs::current_path(dir / "here");
    NativeProcess::StartProcess("tool", dir / "there", true);
    fs::current_path(previous);
    auto lines = ReadReport(dir / "here-report");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], (dir / "there").string());
    EXPECT_FALSE(fs::exists(dir / "there-report.done"));
}

TEST_F(NativeProcessTest, FailuresCarryTheirErrorNumber) {
    testsupport::WriteFile(dir / "not-executable", "#!/bin/sh\n");
    WriteReportingScript(dir / "tool", dir / "report");
    struct Case {
        fs::path executable, folder;
        int error;
    };
    for (const Case& c : {Case{dir / "missing", {}, ENOENT}, Case{dir / "tool", dir / "no such folder", ENOENT},
                          Case{dir / "not-executable", {}, EACCES}}) {
        try {
            NativeProcess::StartProcess(c.executable, c.folder, true);
            ADD_FAILURE() << "started " << c.executable;
        } catch (const SystemError& e) {
            EXPECT_EQ(e.ErrorNumber(), c.error) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.executable.filename().string()), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "report.done"));
}

TEST_F(NativeProcessTest, KilledAndEndedChildrenLeaveNoZombie) {
    testsupport::WriteFile(dir / "sleeper", "#!/bin/sh\nexec sleep 60\n");
    testsupport::WriteFile(dir / "quick", "#!/bin/sh\nexit 3\n");
    ::chmod((dir / "sleeper").c_str(), 0755);
    ::chmod((dir / "quick").c_str(), 0755);

    int32_t sleeper = NativeProcess::StartProcess(dir / "sleeper", {}, true);
    int32_t quick = NativeProcess::StartProcess(dir / "quick", {}, true);
    EXPECT_FALSE(Gone(sleeper));
    EXPECT_EQ(NativeProcess::KillProcess(sleeper), 0);
    EXPECT_TRUE(testsupport::Eventually([&] { return Gone(sleeper); })) << "killed child not reaped";
    EXPECT_TRUE(testsupport::Eventually([&] { return Gone(quick); })) << "ended child not reaped";
    EXPECT_EQ(NativeProcess::KillProcess(sleeper), -1);
}

TEST(NativeProcess, KillOfNoProcessAnswersMinusOne) {
    std::ifstream maxFile("/proc/sys/kernel/pid_max");
    int32_t pidMax = 0;
    maxFile >> pidMax;
    ASSERT_GT(pidMax, 0);
    EXPECT_EQ(NativeProcess::KillProcess(pidMax), -1);  // ids stay below pid_max
    // Negative ids name process groups (-1: every process); only ones that cannot reach a
    // process are tried here.
    EXPECT_EQ(NativeProcess::KillProcess(INT_MIN), -1);
    EXPECT_EQ(NativeProcess::KillProcess(-pidMax), -1);

    // Id 0 would signal the caller's own group: try it in a child that has a group of its own.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        _exit(NativeProcess::KillProcess(0) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was signalled";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
