#include "tests/urlforwarder/kit/ForwarderTree.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace urlforwardertest {
namespace fs = std::filesystem;

namespace {

constexpr const char* editionScript =
    "#!/bin/sh\n"
    "# Records the arguments it was started with: their count, then each one NUL-terminated.\n"
    "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$0.tmp\" &&\n"
    "  mv \"$0.tmp\" \"$0.started\"\n";

void readAvailable(int fd, std::string& into, bool& open) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        open = false;
    }
}

}  // namespace

ForwarderTree::ForwarderTree(const fs::path& forwarderFolder) {
    fs::path folder = Root() / forwarderFolder;
    fs::create_directories(folder);
    forwarder_ = folder / "urlforwarder";
    fs::copy_file(URLFORWARDER_EXE, forwarder_);
}

fs::path ForwarderTree::AddEdition(const fs::path& relative) {
    fs::path file = forwarder_.parent_path() / relative;
    testsupport::WriteFile(file, editionScript);
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return file;
}

RunResult ForwarderTree::Run(const std::vector<std::string>& args, const RunOptions& options) const {
    std::string program = forwarder_.string();
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).starts_with("DISPLAY=")) continue;
        envStore.emplace_back(*e);
    }
    if (!options.Display.empty()) envStore.push_back("DISPLAY=" + options.Display);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (options.AsUser) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(*options.AsUser) != 0 || ::setuid(*options.AsUser) != 0)
                ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);

    RunResult result;
    bool outOpen = true, errOpen = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The started stand-ins inherit the pipes too; they exit right away.
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (::poll(fds, 2, 200) <= 0) continue;
        if (fds[0].revents) readAvailable(out[0], result.Out, outOpen);
        if (fds[1].revents) readAvailable(err[0], result.Errors, errOpen);
    }
    ::close(out[0]);
    ::close(err[0]);
    if (outOpen || errOpen) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::optional<std::vector<std::string>> ForwarderTree::StartedWith(const fs::path& edition, int waitMs) {
    fs::path record = edition.string() + ".started";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!fs::exists(record)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string text = testsupport::ReadFile(record);
    std::size_t newline = text.find('\n');
    std::size_t count = std::stoul(text.substr(0, newline));
    std::vector<std::string> args;
    std::size_t at = newline + 1;
    while (at < text.size()) {
        std::size_t end = text.find('\0', at);
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (args.size() != count) throw std::runtime_error("garbled argument record " + record.string());
    return args;
}

}  // namespace urlforwardertest
