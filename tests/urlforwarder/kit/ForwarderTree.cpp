#include "tests/urlforwarder/kit/ForwarderTree.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "tests/support/Eventually.h"

extern char** environ;

namespace urlforwardertest {
namespace fs = std::filesystem;

namespace {

// Writing to a temporary name and renaming it means a reader that sees the record sees it whole.
// One argument "a b" is recorded as 1, a newline, then "a b" and a NUL, so blanks and newlines in
// arguments survive.
constexpr const char* editionScript =
    "#!/bin/sh\n"
    "# Records the arguments it was started with: their count, then each one NUL-terminated.\n"
    "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$0.tmp\" &&\n"
    "  mv \"$0.tmp\" \"$0.started\"\n";

// Takes at most 4096 bytes per call and leaves the rest to the next poll. End of file or an error
// closes the stream, while an interrupted read keeps it open.
void readAvailable(int fd, std::string& into, bool& open) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        open = false;
    }
}

// A program and its environment, prepared before fork so that the child only has to exec.
class Command {
public:
    Command(const std::vector<std::string>& argv, const RunOptions& options) : argStore_(argv), options_(options) {
        std::vector<std::string> replaced{"DISPLAY="};
        // The name is kept with its equals sign: "A=1" gives "A=", which drops an inherited "A=2"
        // but not "AB=2".
        for (const std::string& e : options.Environment) replaced.push_back(e.substr(0, e.find('=') + 1));
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            if (std::none_of(replaced.begin(), replaced.end(), [&](const std::string& n) { return entry.starts_with(n); }))
                envStore_.emplace_back(entry);
        }
        if (!options.Display.empty()) envStore_.push_back("DISPLAY=" + options.Display);
        envStore_.insert(envStore_.end(), options.Environment.begin(), options.Environment.end());
        // Pointers are taken after both stores are complete, because a later push_back could move
        // the strings and leave them dangling.
        for (std::string& a : argStore_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        for (std::string& e : envStore_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }

    // In the forked child: working folder, user, then the program.
    [[noreturn]] void Exec() {
        if (!options_.WorkingFolder.empty() && ::chdir(options_.WorkingFolder.c_str()) != 0) ::_exit(126);
        if (options_.AsUser) {
            // Groups and group id must be changed first, since the right to do so is lost once
            // setuid has given up root.
            if (::setgroups(0, nullptr) != 0 || ::setgid(*options_.AsUser) != 0 || ::setuid(*options_.AsUser) != 0)
                ::_exit(126);
        }
        ::execve(argv_[0], argv_.data(), envp_.data());
        ::_exit(127);
    }

private:
    std::vector<std::string> argStore_, envStore_;
    std::vector<char*> argv_, envp_;
    // Kept by reference, so the options must outlive the Command, as the parameters of both
    // callers do.
    const RunOptions& options_;
};

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options, int limitSeconds) {
    Command command(argv, options);
    int out[2], err[2];
    // Close-on-exec removes the original pipe ends at exec. The copies that dup2 puts on 1 and 2
    // do not inherit the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        command.Exec();
    }
    ::close(out[1]);
    ::close(err[1]);

    // The parent has closed its own write ends by now; with them open, the reads below would not
    // reach end of file.
    RunResult result;
    bool outOpen = true, errOpen = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    // The started stand-ins inherit the pipes too; they exit right away.
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        // A stream that has ended is passed as -1, which poll ignores.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        // The 200 ms limit brings control back to the deadline check even when the program prints
        // nothing.
        if (::poll(fds, 2, 200) <= 0) continue;
        if (fds[0].revents) readAvailable(out[0], result.Out, outOpen);
        if (fds[1].revents) readAvailable(err[0], result.Errors, errOpen);
    }
    ::close(out[0]);
    ::close(err[0]);
    // Reached with a stream still open when time has run out. If the program has already exited
    // and another process holds the pipe, the kill changes nothing and the exit code stands.
    if (outOpen || errOpen) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Returns at once without waiting, so reaping the process is left to the caller.
pid_t StartProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    Command command(argv, options);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) ::dup2(null, fd);
        command.Exec();
    }
    return pid;
}

ForwarderTree::ForwarderTree(const fs::path& forwarderFolder, const fs::path& executable) {
    fs::path source = executable.empty() ? fs::path(URLFORWARDER_EXE) : executable;
    fs::path folder = Root() / forwarderFolder;
    fs::create_directories(folder);
    // Editions are placed relative to this path's folder, not to Root(), because the forwarder
    // looks for them below its own location.
    forwarder_ = folder / source.filename();
    fs::copy_file(source, forwarder_);
}

fs::path ForwarderTree::AddEdition(const fs::path& relative, const fs::path& standIn) {
    fs::path file = forwarder_.parent_path() / relative;
    if (standIn.empty()) {
        testsupport::WriteFile(file, editionScript);
    } else {
        fs::create_directories(file.parent_path());
        fs::copy_file(standIn, file);
    }
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return file;
}

RunResult ForwarderTree::Run(const std::vector<std::string>& args, const RunOptions& options) const {
    // A runner goes in front: runner {"/r"} and argument "l" give "/r", the forwarder path, "l".
    // The first entry needs a full path, as execve does not search PATH.
    std::vector<std::string> argv = options.Runner;
    argv.push_back(forwarder_.string());
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, options);
}

std::optional<std::vector<std::string>> ForwarderTree::StartedWith(const fs::path& edition, int waitMs) {
    fs::path record = edition.string() + ".started";
    if (!testsupport::Eventually([&] { return fs::exists(record); }, std::chrono::milliseconds(waitMs))) return std::nullopt;
    std::string text = testsupport::ReadFile(record);
    std::size_t newline = text.find('\n');
    std::size_t count = std::stoul(text.substr(0, newline));
    std::vector<std::string> args;
    std::size_t at = newline + 1;
    // For the record "2\na\0b\0" the scan starts at 2, takes "a", moves to 4, takes "b" and stops
    // at 6. Comparing with the count catches a record that was cut or split wrongly.
    while (at < text.size()) {
        std::size_t end = text.find('\0', at);
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (args.size() != count) throw std::runtime_error("garbled argument record " + record.string());
    return args;
}

}  // namespace urlforwardertest
