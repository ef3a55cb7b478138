/*
 * Starts a second copy of the running executable with a gtest filter, so that a test body runs in
 * a process of its own. Both public functions go through Spawn, which builds the argument and
 * environment arrays, redirects output when a path is given and returns at once; waiting for the
 * child is left to the caller.
 */
#include "tests/support/SelfProcess.h"

#include <fcntl.h>
#include <spawn.h>

#include <filesystem>

extern char** environ;

namespace testsupport {

namespace {

// `output` empty: the child writes where this process does.
pid_t Spawn(const std::string& filter, const std::vector<std::string>& extraEnvironment,
            const std::filesystem::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    // These pointers refer to the strings inside env, so env must not grow or change from here
    // until the spawn.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), filterArgument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in the order they were added, so descriptor 1 is already the output
        // file when it is copied to 2. Both streams then share one file offset and do not
        // overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    // posix_spawn returns an error number instead of -1, hence the comparison with 0 below.
    int result = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

}  // namespace

pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& extraEnvironment, bool quiet) {
    return Spawn(filter, extraEnvironment, quiet ? "/dev/null" : "");
}

pid_t SpawnSelfInto(const std::string& filter, const std::vector<std::string>& extraEnvironment,
                    const std::filesystem::path& output) {
    return Spawn(filter, extraEnvironment, output);
}

}  // namespace testsupport
