#include "tests/support/PidNamespace.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace testsupport {
namespace {

constexpr int forwardedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Where a forwarded signal goes: from the started process to the namespace's first process, and
// from that to the tests.
volatile sig_atomic_t forwardTo = 0;

void Forward(int number) {
    if (forwardTo > 0) ::kill(forwardTo, number);
}

// What the program was started with, given back to the tests.
struct StartState {
    sigset_t mask;
    struct sigaction actions[std::size(forwardedSignals)];

    void Restore() const {
        for (std::size_t i = 0; i < std::size(forwardedSignals); ++i)
            ::sigaction(forwardedSignals[i], &actions[i], nullptr);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    }
};

std::string OwnPidNamespace() {
    char name[64];
    const ssize_t length = ::readlink("/proc/self/ns/pid", name, sizeof name);
    return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : std::string();
}

bool WriteText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "test program: %s: %s\n", what, std::strerror(errno));
    ::_exit(1);
}

enum class Unshared { Nothing, PidNamespace, WithUserNamespace };

// A new PID namespace for the children of this process: directly where that is allowed (root),
// else inside a user namespace of its own in which the user is itself.
Unshared UnsharePidNamespace() {
    if (::unshare(CLONE_NEWPID) == 0) return Unshared::PidNamespace;
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return Unshared::Nothing;
    if (!WriteText("/proc/self/setgroups", "deny") || !WriteText("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !WriteText("/proc/self/gid_map", gid + " " + gid + " 1"))
        Fail("cannot map the user into its own user namespace");
    return Unshared::WithUserNamespace;
}

// A /proc that shows this namespace, so that process ids read there (/proc/<pid>, /proc/self/task)
// are the ones the processes of the namespace use. Mounts made inside stay inside.
bool MountOwnProc() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0 &&
           ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// A user namespace gives its first user every capability inside it; a user other than root runs
// the tests with none, as without the namespace.
void DropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    ::syscall(SYS_capset, &header, data);
}

// Ends this process as `status` says the tests ended.
[[noreturn]] void EndAs(int status) {
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    const int number = WTERMSIG(status);
    const rlimit noCore{0, 0};  // the tests' own process has left its core already
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(number, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    ::_exit(128 + number);
}

// The namespace's first process: answers only in the process that runs the tests.
void RunFirstProcess(int link, Unshared unshared, const StartState& start) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The started process may have died before that line; nothing would end the namespace then.
    // It never writes to the link: a link that can be read is one it closed by dying.
    pollfd started{link, POLLIN, 0};
    if (::poll(&started, 1, 0) != 0) ::_exit(1);
    if (!MountOwnProc())
        std::fprintf(stderr, "note: the test program's /proc shows the process ids outside its namespace (%s)\n",
                     std::strerror(errno));
    if (unshared == Unshared::WithUserNamespace && ::geteuid() != 0) DropCapabilities();
    ::setenv(PidNamespaceVariable, OwnPidNamespace().c_str(), 1);

    const pid_t tests = ::fork();
    if (tests < 0) Fail("cannot start the tests");
    if (tests == 0) {
        ::close(link);
        start.Restore();
        return;
    }
    forwardTo = tests;
    sigset_t forwarded;
    ::sigemptyset(&forwarded);
    for (int number : forwardedSignals) ::sigaddset(&forwarded, number);
    ::sigprocmask(SIG_UNBLOCK, &forwarded, nullptr);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == tests) {
            ::send(link, &status, sizeof status, MSG_NOSIGNAL);
            ::_exit(0);  // the kernel ends every process still in the namespace
        }
        if (ended < 0 && errno != EINTR) Fail("waiting for the tests");
    }
}

}  // namespace

void RunInOwnPidNamespace() {
    if (const char* inside = std::getenv(PidNamespaceVariable); inside && inside == OwnPidNamespace()) return;

    // The forwarded signals wait until each process knows where they go. The namespace's first
    // process inherits the handler: it would ignore any signal it has none for.
    StartState start{};
    sigset_t forwarded;
    ::sigemptyset(&forwarded);
    for (int number : forwardedSignals) ::sigaddset(&forwarded, number);
    ::sigprocmask(SIG_BLOCK, &forwarded, &start.mask);
    struct sigaction forward {};
    forward.sa_handler = Forward;
    forward.sa_flags = SA_RESTART;
    ::sigemptyset(&forward.sa_mask);
    for (std::size_t i = 0; i < std::size(forwardedSignals); ++i)
        ::sigaction(forwardedSignals[i], &forward, &start.actions[i]);

    const Unshared unshared = UnsharePidNamespace();
    if (unshared == Unshared::Nothing) {
        start.Restore();
        std::fprintf(stderr, "note: the processes this test program starts may outlive it "
                             "(a PID namespace of its own needs root or user namespaces)\n");
        return;
    }
    int link[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) Fail("socketpair");
    const pid_t first = ::fork();
    if (first < 0) Fail("cannot start the PID namespace");
    if (first == 0) {
        ::close(link[0]);
        RunFirstProcess(link[1], unshared, start);
        return;
    }
    ::close(link[1]);
    forwardTo = first;
    ::sigprocmask(SIG_SETMASK, &start.mask, nullptr);
    int status = 0;
    ssize_t got = 0;
    do got = ::read(link[0], &status, sizeof status);
    while (got < 0 && errno == EINTR);
    int firstStatus = 0;
    while (::waitpid(first, &firstStatus, 0) < 0 && errno == EINTR) {
    }
    // Without word from it, the first process itself died (it was killed): so did the tests.
    EndAs(got == sizeof status ? status : firstStatus);
}

}  // namespace testsupport
