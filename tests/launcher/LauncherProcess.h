#pragma once
// The launcher executable run as a person runs it, in folders of its own, and its windows found
// on an X display. Include it last: Xlib's macros (None, Status, ...) would break headers after it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace launchertest {

inline const std::filesystem::path SampleSettings =
    std::filesystem::path(LAUNCHER_SOURCE_DIR) / "config" / "deployment.sample.json";

// The launcher, started with these settings, its own home and data folders in `dir` and the
// extra environment entries and arguments; standard error goes to a file. Killed, with its
// children, when it is still running at the end.
class LauncherProcess {
public:
    LauncherProcess(const testsupport::TempDir& dir, const std::filesystem::path& settings,
                    const std::vector<std::string>& env, std::vector<std::string> args = {})
        : errors_(dir / "stderr.txt") {
        const std::string home = dir.Path().string();
        std::vector<std::string> all{"CORVESSA_DEPLOYMENT=" + settings.string(),
                                     "HOME=" + home,
                                     "XDG_DATA_HOME=" + home + "/data",
                                     "XDG_CACHE_HOME=" + home + "/cache",
                                     "PATH=/usr/bin:/bin",
                                     "ASAN_OPTIONS=detect_leaks=0"};
        all.insert(all.end(), env.begin(), env.end());
        std::vector<char*> envp, argv{const_cast<char*>(LAUNCHER_EXE)};
        for (auto& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A group of its own: the start-up error window is shown by a child process of the launcher.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, LAUNCHER_EXE, &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~LauncherProcess() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    // The exit code once it ended within the time (-1: ended by a signal); nothing while it
    // still runs.
    std::optional<int> ExitCode(std::chrono::seconds limit) {
        int status = 0;
        if (!testsupport::Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; }, limit))
            return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Errors() const { return std::filesystem::exists(errors_) ? testsupport::ReadFile(errors_) : ""; }

private:
    std::filesystem::path errors_;
    pid_t pid_ = -1;
};

// The top-level window with this title, or 0. A window that closes while it is looked at is
// passed over (the test program's X error handler lets the request fail).
inline Window FindWindow(Display* display, const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        // The title's bytes, whether it was stored as Latin-1 or UTF-8 text.
        XTextProperty name{};
        if (XGetWMName(display, children[i], &name) && name.value) {
            if (title == reinterpret_cast<const char*>(name.value)) found = children[i];
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace launchertest
