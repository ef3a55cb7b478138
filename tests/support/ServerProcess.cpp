/*
 * Starts, watches and stops child server processes. The parts fit together in this order: make a
 * folder, fork the server with SpawnServer, wait with WaitUntilListening or WaitForPortFile, and
 * end with StopServerProcess; StartOrRemove can wrap the starting steps so that a failed attempt
 * is tried again. The waiting functions take pid by reference and set it to -1 before they throw,
 * so that a later stop with the same variable does nothing.
 */
#include "tests/support/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

bool CanConnect(const std::string& address, uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(sockaddr_in);
    if (address.find(':') != std::string::npos) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        ::inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &in4.sin_addr);
    }
    int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
    ::close(fd);
    return ok;
}

// Waits until the server is `ready`; throws when it exits first or is not ready within ten
// seconds (it is stopped then).
void WaitForStart(pid_t& pid, const std::function<bool()>& ready, const std::string& what, const std::string& log) {
    const bool started = Eventually([&] {
        if (ready()) return true;
        int status = 0;
        // With WNOHANG, waitpid answers 0 while the child runs and its id once it has ended. That
        // call also reaps the child, after which the kernel may give the id to another process;
        // pid is therefore cleared before the throw.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            throw std::runtime_error(what + " exited at start; see " + log);
        }
        return false;
    });
    if (started) return;
    StopServerProcess(pid);
    pid = -1;
    throw std::runtime_error(what + " did not start listening; see " + log);
}

}  // namespace

std::filesystem::path MakeServerDir(const std::string& prefix) {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void StartOrRemove(const std::filesystem::path& dir, const std::function<void()>& start) {
    try {
        StartWithRetries(start);
    } catch (...) {
        // The error_code form keeps a failing removal from throwing here and replacing the
        // exception that is passed on below.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        throw;
    }
}

pid_t SpawnServer(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const std::string& log) {
    // Both pointer arrays are built before the fork, so the child allocates no memory between fork
    // and exec. They point into the caller's strings, which outlive the call.
    std::vector<char*> arguments, variables;
    for (auto& a : argv) arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);
    for (auto& v : environment) variables.push_back(const_cast<char*>(v.c_str()));
    variables.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        // Appending keeps the output of earlier attempts when a start is retried with the same
        // log.
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // An empty list means the child inherits this process's environment; a list with entries
        // replaces it entirely.
        if (environment.empty())
            ::execv(arguments[0], arguments.data());
        else
            ::execve(arguments[0], arguments.data(), variables.data());
        ::_exit(127);
    }
    if (child < 0) throw std::runtime_error("fork failed");
    return child;
}

void StartWithRetries(const std::function<void()>& start) {
    for (int attempt = 0;; ++attempt) {
        try {
            start();
            return;
        } catch (const std::exception&) {
            // Attempts count from 0, so 4 is the fifth and last. Exceptions not derived from
            // std::exception leave at the first attempt.
            if (attempt == 4) throw;
        }
    }
}

void WaitUntilListening(pid_t& pid, uint16_t port, const std::string& what, const std::string& log,
                        const std::string& address) {
    WaitForStart(pid, [&] { return CanConnect(address, port); }, what, log);
}

uint16_t WaitForPortFile(pid_t& pid, const std::filesystem::path& file, const std::string& what,
                         const std::string& log) {
    WaitForStart(pid, [&] {
        std::error_code ec;
        return std::filesystem::exists(file, ec);
    }, what, log);
    return static_cast<uint16_t>(std::stoi(ReadFile(file)));
}

void StopServerProcess(pid_t pid) {
    // Besides marking a process that is already gone, -1 must not reach kill, where it would
    // address every process this one may signal; 0 would address its own process group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // Any nonzero answer ends the wait: the child's id when it was reaped, or -1 when there is no
    // such child to wait for.
    if (!Eventually([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(3))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

}  // namespace testsupport
