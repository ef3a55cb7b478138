/*
 * Starts an X server as a child process and learns its display number through a pipe. The
 * constructor reads until a newline arrives; on failure display_ stays empty and problem_ holds
 * the reason.
 */
#include "tests/support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {

Xvfb::Xvfb(const std::string& screen) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        problem_ = "pipe failed";
        return;
    }
    std::string fd = std::to_string(ready[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::fcntl(ready[1], F_SETFD, 0);  // the display number comes back through it
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop condition, which checks the 20
        // second deadline.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[32];
        ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        // End of file: the child ended without sending a newline. The parent has closed its own
        // write end above, which would otherwise keep the pipe open.
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    if (pid_ > 0 && number.find('\n') != std::string::npos) {
        // "99\n" becomes ":99".
        display_ = ":" + number.substr(0, number.find('\n'));
    } else {
        problem_ = "Xvfb did not start";
    }
}

Xvfb::~Xvfb() {
    // kill with a pid of -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
