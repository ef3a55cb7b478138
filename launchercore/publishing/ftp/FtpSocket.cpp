#include "launchercore/publishing/ftp/FtpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

using Clock = std::chrono::steady_clock;

// poll() on one descriptor with a total time-out across interruptions.
bool Wait(int fd, short events, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0)
            left = static_cast<int>(std::max<long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        pollfd entry{fd, events, 0};
        int rc = ::poll(&entry, 1, left);
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) throw SystemError("poll failed", errno);
    }
}

socklen_t LengthOf(const sockaddr_storage& address) {
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int NewSocket(int family) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) throw SystemError("cannot create a socket", errno);
    return fd;
}

}  // namespace

void FtpSocket::GracefulClose(int timeoutMs) {
    if (!IsOpen()) return;
    ::shutdown(Fd(), SHUT_WR);
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    uint8_t scratch[16384];
    size_t dropped = 0;
    try {
        // Bounded in time and bytes: a peer that keeps sending (an abandoned download) is cut off.
        while (dropped < 4 * 1024 * 1024) {
            long n = TryReceive(scratch);
            if (n == 0) break;
            if (n > 0) {
                dropped += static_cast<size_t>(n);
                continue;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !WaitReadable(static_cast<int>(left))) break;
        }
    } catch (const IoError&) {
        // the peer reset the connection: nothing left to wait for
    }
    Close();
}

std::vector<sockaddr_storage> FtpSocket::Resolve(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) throw IoError("cannot resolve " + host + ": " + ::gai_strerror(rc));
    std::vector<sockaddr_storage> addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

FtpEndPoint FtpSocket::EndPointOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    FtpEndPoint point;
    point.Family = address.ss_family;
    if (address.ss_family == AF_INET6) {
        auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        point.Port = ntohs(in6.sin6_port);
    } else {
        auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
        point.Port = ntohs(in4.sin_port);
    }
    point.Address = text;
    return point;
}

bool FtpSocket::Connect(const sockaddr_storage& address, int timeoutMs) {
    Close();
    fd_ = platform::UniqueFd(NewSocket(address.ss_family));
    if (::connect(Fd(), reinterpret_cast<const sockaddr*>(&address), LengthOf(address)) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) throw SystemError("cannot connect to " + EndPointOf(address).Address, errno);
    if (!Wait(Fd(), POLLOUT, timeoutMs)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(Fd(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) throw SystemError("cannot connect to " + EndPointOf(address).Address, error);
    return true;
}

void FtpSocket::Listen(const FtpEndPoint& address) {
    sockaddr_storage storage{};
    if (address.IsIPv6()) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(address.Port));
        if (::inet_pton(AF_INET6, address.Address.c_str(), &in6.sin6_addr) != 1)
            throw ArgumentError("not an IPv6 address: " + address.Address);
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(static_cast<uint16_t>(address.Port));
        if (::inet_pton(AF_INET, address.Address.c_str(), &in4.sin_addr) != 1)
            throw ArgumentError("not an IPv4 address: " + address.Address);
    }
    if (!IsOpen()) fd_ = platform::UniqueFd(NewSocket(storage.ss_family));
    if (::bind(Fd(), reinterpret_cast<const sockaddr*>(&storage), LengthOf(storage)) != 0)
        throw SystemError("cannot bind a data socket", errno);
    if (::listen(Fd(), 1) != 0) throw SystemError("cannot listen on a data socket", errno);
}

bool FtpSocket::Accept(const std::string& peerAddress, int timeoutMs, FtpSocket& accepted) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int left = timeoutMs < 0 ? -1
                                 : static_cast<int>(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                          deadline - Clock::now())
                                                                          .count()));
        if (!Wait(Fd(), POLLIN, left)) return false;
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        int fd = ::accept4(Fd(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            throw SystemError("cannot accept a data connection", errno);
        }
        FtpSocket candidate(fd);
        // Only the server we talk to may deliver our data.
        if (EndPointOf(from).Address != peerAddress) continue;
        accepted = std::move(candidate);
        return true;
    }
}

bool FtpSocket::WaitReadable(int timeoutMs) const { return Wait(Fd(), POLLIN, timeoutMs); }
bool FtpSocket::WaitWritable(int timeoutMs) const { return Wait(Fd(), POLLOUT, timeoutMs); }

long FtpSocket::TryReceive(std::span<uint8_t> buffer) const {
    for (;;) {
        ssize_t n = ::recv(Fd(), buffer.data(), buffer.size(), 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        throw IoError(std::string("cannot read from the connection: ") + std::strerror(errno));
    }
}

long FtpSocket::TrySend(std::span<const uint8_t> buffer) const {
    for (;;) {
        ssize_t n = ::send(Fd(), buffer.data(), buffer.size(), MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        throw IoError(std::string("cannot write to the connection: ") + std::strerror(errno));
    }
}

int FtpSocket::Available() const {
    int count = 0;
    if (!IsOpen() || ::ioctl(Fd(), FIONREAD, &count) != 0) return 0;
    return count;
}

bool FtpSocket::IsConnected() const {
    if (!IsOpen()) return false;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(Fd(), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

FtpEndPoint FtpSocket::LocalEndPoint() const {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw SystemError("cannot read the local address", errno);
    return EndPointOf(local);
}

FtpEndPoint FtpSocket::RemoteEndPoint() const {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(Fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        throw SystemError("cannot read the peer address", errno);
    return EndPointOf(peer);
}

void FtpSocket::SetKeepAlive(bool on) {
    int value = on ? 1 : 0;
    if (::setsockopt(Fd(), SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) != 0)
        throw SystemError("cannot set keep-alive", errno);
}

}  // namespace launchercore
