/*
 * Starts programs through posix_spawn. The three start functions differ in the program path, the
 * argument vector and whether PATH is searched; each ends in Spawn, which has Prepare fill in the
 * attributes and file actions, spawns, and hands the child to a waiting thread. Failures travel up
 * as returned error numbers, not through errno, and processId is written only on success.
 */
#include "platform/ProgramSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace platform::ProgramSpawn {
namespace {

// Owns the spawn attribute and file action objects for one start.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    // A copy would have both destructors destroy the same objects.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The descriptor a program started from an open file gets, and the path it runs.
constexpr int ProgramFdInChild = 3;
constexpr const char* ProgramPathInChild = "/proc/self/fd/3";

// programFd >= 0 is passed on as descriptor 3; nothing else above 2 is.
int Prepare(SpawnSetup& setup, const std::filesystem::path& workingFolder, bool hidden, int programFd = -1) {
    // The signal mask and default signals set below take effect only with these flags.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (hidden) flags |= POSIX_SPAWN_SETSID;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int rc = posix_spawnattr_setflags(&setup.attr, flags)) return rc;
    if (int rc = posix_spawnattr_setsigmask(&setup.attr, &none)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&setup.attr, &all)) return rc;

    if (hidden) {
        if (int rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0)) return rc;
        for (int fd : {1, 2}) {
            if (int rc = posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", O_WRONLY, 0)) return rc;
        }
    }
    int firstClosed = 3;
    if (programFd >= 0) {
        // dup2 clears close-on-exec, also when the descriptor already is 3.
        if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, programFd, ProgramFdInChild)) return rc;
        firstClosed = ProgramFdInChild + 1;
    }
    // File actions run in the child in the order they were added, so the dup2 must come first:
    // with programFd 7, the program is copied to 3, then everything from 4 up, including 7, is
    // closed.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, firstClosed)) return rc;
    if (!workingFolder.empty()) {
        if (int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder.c_str())) return rc;
    }
    return 0;
}

// Waits on a detached thread, so the start returns while the program still runs. An interrupted
// wait is repeated.
void ReapWhenEnded(pid_t pid) {
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until the launcher ends.
    }
}

int Spawn(const std::string& program, std::vector<std::string> arguments, const std::filesystem::path& workingFolder,
          bool hidden, int programFd, bool searchPath, pid_t& processId) {
    SpawnSetup setup;
    if (int rc = Prepare(setup, workingFolder, hidden, programFd)) return rc;
    // Points into the strings of arguments, which live until the spawn call has returned; the list
    // must end in a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc) return rc;
    ReapWhenEnded(pid);
    processId = pid;
    return 0;
}

}  // namespace

int Start(const std::filesystem::path& executable, const std::filesystem::path& workingFolder, bool hidden,
          pid_t& processId) {
    // Made absolute first: the child changes folder before it runs the program.
    std::error_code ec;
    std::filesystem::path program = std::filesystem::absolute(executable, ec);
    if (ec) return ec.value();
    return Spawn(program.string(), {program.string()}, workingFolder, hidden, -1, false, processId);
}

int StartWithArguments(const std::string& program, const std::vector<std::string>& arguments, pid_t& processId) {
    // The name goes first as argument zero: tool with -v gives tool, -v.
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return Spawn(program, std::move(all), {}, false, -1, true, processId);
}

int StartOpenFile(int programFd, const std::filesystem::path& workingFolder, bool hidden, pid_t& processId) {
    // Spawn takes a negative descriptor to mean that there is none to pass on, so it is refused
    // here.
    if (programFd < 0) return EBADF;
    return Spawn(ProgramPathInChild, {ProgramPathInChild}, workingFolder, hidden, programFd, false, processId);
}

// Only sends the signal; a child started here is collected by its thread from ReapWhenEnded.
int Kill(pid_t processId) {
    if (processId <= 0) return ESRCH;
    return ::kill(processId, SIGKILL) == 0 ? 0 : errno;
}

}  // namespace platform::ProgramSpawn
