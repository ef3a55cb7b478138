/*
 * Provides the receiving end of the hand-over: a lock that keeps test processes off the same port,
 * and a listener whose connections can be read back or whose queue can be filled. The lock must be
 * held before a listener binds, and stay held until it is closed.
 */
#include "tests/urlforwarder/kit/Listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace urlforwardertest {

HandOverPortLock::HandOverPortLock() {
    fd_ = ::open("/tmp/urlforwarder-test-port-5000.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Blocks until another holder lets go. The kernel drops the lock when the descriptor is
    // closed, even if the process crashes.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock the hand-over port");
}

HandOverPortLock::~HandOverPortLock() { ::close(fd_); }

LoopbackListener::LoopbackListener(const std::string& address, std::uint16_t port, std::optional<uid_t> owner,
                                   int backlog)
    : address_(address), port_(port) {
    // A socket belongs to the file-system user of the thread that creates it.
    if (owner) ::setfsuid(*owner);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Switching back right after the socket is made confines the other identity to that one call.
    if (owner) ::setfsuid(::geteuid());
    if (fd_ < 0) throw std::runtime_error("socket failed");
    // Lets the port be bound again while connections of an earlier test linger in TIME_WAIT.
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd_, backlog) != 0) {
        // The error text is fetched before close, which could overwrite errno.
        std::string problem = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("cannot listen on " + address + ": " + problem);
    }
}

LoopbackListener::~LoopbackListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(fd_);
}

void LoopbackListener::FillQueue() {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port_);
    ::inet_pton(AF_INET, address_.c_str(), &at.sin_addr);
    // A queue of backlog n holds n + 1 connections; a few spare attempts make sure it is full.
    for (int i = 0; i < 3; ++i) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
        // The sockets stay open until the destructor, so they keep their places in the queue.
        fillers_.push_back(s);
    }
    ::usleep(200 * 1000);  // let the handshakes that can complete do so
}

std::optional<std::string> LoopbackListener::TakeConnection(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return std::nullopt;
    int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return std::nullopt;
    std::string bytes;
    for (;;) {
        pollfd c{connection, POLLIN, 0};
        // Five seconds of silence end the reading, and the bytes received so far are returned.
        if (::poll(&c, 1, 5000) <= 0) break;
        char buffer[4096];
        ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(connection);
    return bytes;
}

}  // namespace urlforwardertest
