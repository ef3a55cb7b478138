// ctest-labels: server
// A test program leaves nothing running when it ends, however it ends (tests/support/PidNamespace.h),
// and so does a script test run through in-own-pid-namespace: what it started (a launcher, the
// Xvfb under it, nginx, a daemon that left its parent, a server a script started) ends with it,
// and nobody keeps its output pipe open. Each is started here as ctest starts it and ended
// mid-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PidNamespace.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include "tests/launcher/LauncherProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How the child test ends: "kill" (it waits to be killed), "exit" (exit() inside the test) or
// "assert" (a failed assertion).
constexpr const char* EndingVariable = "PID_NAMESPACE_TEST_ENDING";

// The test program run by the test below: starts processes of the usual kinds, says "started",
// and ends as it is asked to once a line comes on its standard input.
TEST(PidNamespaceChild, StartsProcessesAndEnds) {
    const char* ending = std::getenv(EndingVariable);
    if (!ending) GTEST_SKIP() << "runs only as the child of the PID namespace tests";
    testsupport::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running()) << xvfb.Problem();
    testsupport::TempDir dir("pid-namespace");
    launchertest::LauncherProcess launcher(dir, launchertest::SampleSettings,
                                           {"DISPLAY=" + xvfb.Display(), "LIBGL_ALWAYS_SOFTWARE=1"},
                                           {"--data-folder", dir.Path().string() + "/launcher/data"});
    testsupport::NginxServer nginx({dir.Path()});
    // A daemon: a session of its own, its parent gone at once; nothing here stops it.
    const pid_t starter = ::fork();
    if (starter == 0) {
        ::setsid();
        if (::fork() == 0) ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(0);
    }
    ASSERT_GT(starter, 0);
    ::waitpid(starter, nullptr, 0);
    std::cout << "started" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (std::string(ending) == "exit") std::exit(3);
    FAIL() << "the test fails, as its parent asked";
}

struct Process {
    pid_t Pid;
    std::string Name;
    std::string StartTime;  // tells a process from a later one with the same id
};

// A process's name, parent and start time from /proc/<pid>/stat; false when it is gone or a zombie.
bool ReadStat(pid_t pid, Process& process, pid_t& parent) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) return false;
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
    if (fields.size() < 20 || fields[0] == "Z") return false;
    process = {pid, stat.substr(open + 1, close - open - 1), fields[19]};
    parent = std::stoi(fields[1]);
    return true;
}

// Every process this program sees now, by its parent.
std::multimap<pid_t, Process> ProcessesByParent() {
    std::multimap<pid_t, Process> byParent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        Process process;
        pid_t parent = 0;
        if (ReadStat(std::stoi(name), process, parent)) byParent.emplace(parent, process);
    }
    return byParent;
}

// Whether a process other than this one has the pipe with this inode open.
bool HoldsPipe(pid_t pid, ino_t pipe) {
    std::error_code ec;
    const std::string wanted = "pipe:[" + std::to_string(pipe) + "]";
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec).string() == wanted) return true;
    return false;
}

// The processes of what was started as `root`: its descendants, and whoever else holds its output
// pipe (a daemon that left them).
std::vector<Process> ProcessesOf(pid_t root, ino_t output) {
    const auto byParent = ProcessesByParent();
    std::vector<Process> found;
    std::set<pid_t> seen{root};
    std::vector<pid_t> parents{root};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (auto [it, end] = byParent.equal_range(parent); it != end; ++it) {
            found.push_back(it->second);
            seen.insert(it->second.Pid);
            parents.push_back(it->second.Pid);
        }
    }
    for (const auto& [parent, process] : byParent)
        if (!seen.count(process.Pid) && process.Pid != ::getpid() && HoldsPipe(process.Pid, output))
            found.push_back(process);
    return found;
}

bool StillRuns(const Process& process) {
    Process now;
    pid_t parent = 0;
    return ReadStat(process.Pid, now, parent) && now.StartTime == process.StartTime;
}

std::string Names(const std::vector<Process>& processes) {
    std::string names;
    for (const Process& p : processes) names += " " + p.Name + "(" + std::to_string(p.Pid) + ")";
    return names;
}

// Starts a command as ctest starts a test: outside this program's PID namespace, its standard
// input and output (both streams) on the descriptors given.
pid_t StartAsCtestDoes(const std::vector<std::string>& command, const std::string& extraVariable, int input,
                       int output) {
    std::vector<std::string> variables{extraVariable};
    const std::size_t length = std::strlen(testsupport::PidNamespaceVariable);
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, testsupport::PidNamespaceVariable, length) != 0 || (*e)[length] != '=')
            variables.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Kills what a failed case left, so that a failure leaves nothing on the machine either.
struct KillLeftovers {
    std::vector<Process> Processes;
    ~KillLeftovers() {
        for (const Process& p : Processes)
            if (StillRuns(p)) ::kill(p.Pid, SIGKILL);
    }
};

TEST(PidNamespace, NothingStartedOutlivesATestProgramOrAScriptTest) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string guard = LAUNCHER_BINARY_DIR "/tests/in-own-pid-namespace";
    const std::vector<std::string> child{self, "--gtest_filter=PidNamespaceChild.StartsProcessesAndEnds"};
    // A script test: Xvfb, a web server, and a sleeper in a session of its own.
    const std::vector<std::string> script{
        guard, "bash", "-c",
        "Xvfb -displayfd 3 -nolisten tcp 3>/dev/null >/dev/null 2>&1 &\n"
        "python3 -m http.server --bind 127.0.0.1 0 >/dev/null 2>&1 &\n"
        "setsid sleep 600 &\n"
        "echo started\n"
        "read line\n"};
    const std::vector<std::string> programKinds{"Xvfb", "launcher", "nginx", "sleep"};
    const std::vector<std::string> scriptKinds{"Xvfb", "python3", "sleep"};
    const auto killed = [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; };
    const auto exited3 = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 3; };
    const auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 1; };
    struct Case {
        const char* name;
        std::vector<std::string> command;
        const char* ending;
        std::vector<std::string> kinds;  // of the processes it starts
        bool (*endedAs)(int status);
    };
    const Case cases[] = {
        {"a test program killed by SIGKILL", child, "kill", programKinds, killed},
        {"a test program that calls exit() in a test", child, "exit", programKinds, exited3},
        {"a test program whose assertion fails", child, "assert", programKinds, failed},
        {"a script test killed by SIGKILL", script, "kill", scriptKinds, killed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int input[2], output[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
        struct stat pipeStat {};
        ::fstat(output[0], &pipeStat);
        const std::string ending = EndingVariable + ("=" + std::string(c.ending));
        const pid_t started = StartAsCtestDoes(c.command, ending, input[0], output[1]);
        ::close(input[0]);
        ::close(output[1]);
        ASSERT_GT(started, 0);
        std::string said;
        // Reads what has come; true once the pipe is closed (nobody can write to it any more).
        const auto readOutput = [&] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(output[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
            return n == 0;
        };
        KillLeftovers leftovers;
        ASSERT_TRUE(testsupport::Eventually([&] { return readOutput() || said.find("started\n") != std::string::npos; },
                                            120s));
        ASSERT_NE(said.find("started\n"), std::string::npos) << said;
        const bool allKinds = testsupport::Eventually([&] {
            leftovers.Processes = ProcessesOf(started, pipeStat.st_ino);
            return std::all_of(c.kinds.begin(), c.kinds.end(), [&](const std::string& kind) {
                return std::any_of(leftovers.Processes.begin(), leftovers.Processes.end(),
                                   [&](const Process& p) { return p.Name == kind; });
            });
        }, 60s);
        ASSERT_TRUE(allKinds) << "started:" << Names(leftovers.Processes);

        if (std::string(c.ending) == "kill")
            ::kill(started, SIGKILL);
        else
            EXPECT_EQ(::write(input[1], "end\n", 4), 4);
        ::close(input[1]);
        int status = 0;
        ASSERT_TRUE(testsupport::Eventually([&] { return ::waitpid(started, &status, WNOHANG) == started; }, 60s));
        EXPECT_TRUE(c.endedAs(status)) << "wait status " << status << "; output:\n" << said;
        EXPECT_TRUE(testsupport::Eventually(readOutput, 30s)) << "the output pipe is still open";
        std::vector<Process> left;
        EXPECT_TRUE(testsupport::Eventually([&] {
            left.clear();
            for (const Process& p : leftovers.Processes)
                if (StillRuns(p)) left.push_back(p);
            return left.empty();
        }, 30s)) << "still running:" << Names(left);
        ::close(output[0]);
    }
}

}  // namespace
