/*
 * Looks for an executable gio in each folder of PATH and runs it as a child process, turning its
 * exit status into a yes or no. The launch searches again on every call and answers false when
 * nothing is found, so a test that wants to skip instead has to ask for the program first.
 */
#include "tests/support/GioLaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

fs::path GioProgram() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const size_t end = folders.find(':');
        const fs::path candidate = fs::path(folders.substr(0, end)) / "gio";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        // Drops the folder just tried with its colon: "/a:/b" becomes "/b". The last folder has no
        // colon, so everything goes and the loop ends.
        folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
    }
    return {};
}

std::string GioMissingMessage() {
    return "gio is not installed (package libglib2.0-bin): desktop entries cannot be started the way a desktop "
           "starts them";
}

bool GioLaunch(const fs::path& entry) {
    const fs::path gio = GioProgram();
    if (gio.empty()) return false;
    std::string program = gio.string(), verb = "launch", file = entry.string();
    char* argv[] = {program.data(), verb.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is silenced; gio's complaints on standard error stay visible.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return false;
    int status = 0;
    // A signal may interrupt the wait while gio still runs, so EINTR means waiting again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
