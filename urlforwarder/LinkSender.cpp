/*
 * Delivers a payload to an IPv4 TCP listener with bounded waiting, on Winsock or POSIX sockets.
 * The #ifdef block gives both systems the same small set of helpers, so connectWithin, sendAll and
 * SendLink below it are written once. SendLink starts the socket library, opens a socket,
 * connects, runs the listener check and then sends; the first step that fails decides the returned
 * status. The socket is non-blocking during the connect and blocking again for the send.
 */
#include "urlforwarder/LinkSender.h"

#include <algorithm>
#include <climits>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace urlforwarder {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket noSocket = INVALID_SOCKET;
constexpr int sendFlags = 0;
constexpr int shutSend = SD_SEND;
void closeSocket(Socket s) { closesocket(s); }
bool wouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
bool interrupted() { return false; }

// select, not WSAPoll: older systems never report a refused connection through WSAPoll.
bool waitWritable(Socket s, int timeoutMs) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // Milliseconds are split into seconds and microseconds: 1500 becomes 1 s and 500000 us.
    // Winsock ignores select's first argument and reports a failed connect in the except set, so
    // that set ends the wait early while the result still asks for writable.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(s, &writable);
}

bool setBlocking(Socket s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

bool setSendTimeout(Socket s, int timeoutMs) {
    DWORD value = static_cast<DWORD>(timeoutMs);
    return setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

class SocketLibrary {
public:
    SocketLibrary() {
        WSADATA data;
        ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~SocketLibrary() {
        if (ok_) WSACleanup();
    }
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
};
#else
using Socket = int;
const Socket noSocket = -1;
// A peer that has gone away must give an error, not SIGPIPE.
constexpr int sendFlags = MSG_NOSIGNAL;
constexpr int shutSend = SHUT_WR;
void closeSocket(Socket s) { ::close(s); }
bool wouldBlock() { return errno == EINPROGRESS; }
bool interrupted() { return errno == EINTR; }

bool waitWritable(Socket s, int timeoutMs) {
    pollfd fd{s, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&fd, 1, timeoutMs);
    } while (ready < 0 && interrupted());
    return ready > 0;
}

bool setBlocking(Socket s, bool blocking) {
    int flags = ::fcntl(s, F_GETFL);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(s, F_SETFL, flags) == 0;
}

bool setSendTimeout(Socket s, int timeoutMs) {
    timeval value{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

// Nothing needs starting here; the type lets SendLink read the same on both systems.
struct SocketLibrary {
    bool Ok() const { return true; }
};
#endif

class SocketCloser {
public:
    explicit SocketCloser(Socket s) : s_(s) {}
    ~SocketCloser() { closeSocket(s_); }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    Socket s_;
};

bool connectWithin(Socket s, const sockaddr_in& to, int timeoutMs) {
    if (!setBlocking(s, false)) return false;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // A connect still under way is not a failure, so wait for the socket to become writable.
        // With poll a refused connection ends the wait too, so SO_ERROR must be read to learn how
        // the attempt ended.
        if (!wouldBlock() || !waitWritable(s, timeoutMs)) return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0)
            return false;
    }
    return setBlocking(s, true);
}

bool sendAll(Socket s, std::string_view bytes, int timeoutMs) {
    if (!setSendTimeout(s, timeoutMs)) return false;
    // send may take fewer bytes than asked; the sent part is cut off and the loop goes on with the
    // rest. The INT_MAX cap keeps the length within the int that Winsock's send expects.
    while (!bytes.empty()) {
        int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        auto sent = ::send(s, bytes.data(), chunk, sendFlags);
        if (sent < 0 && interrupted()) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

HandOverStatus SendLink(const std::string& address, std::uint16_t port, std::string_view payload,
                        const ListenerCheck& listenerIsTrusted) {
    SocketLibrary library;
    if (!library.Ok()) return HandOverStatus::StartupFailed;
    Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == noSocket) return HandOverStatus::SocketFailed;
    // Declared after library and so destroyed before it: the socket is closed before WSACleanup
    // runs, on each return below.
    SocketCloser closer(s);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Takes a dotted IPv4 address; a host name is not resolved and gives InvalidAddress.
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return HandOverStatus::InvalidAddress;
    if (!connectWithin(s, to, HandOverTimeoutMs)) return HandOverStatus::ConnectFailed;
    // Runs after the connect, when a listener has taken the connection, and before the first
    // payload byte. An empty function skips the check.
    if (listenerIsTrusted && !listenerIsTrusted()) return HandOverStatus::ForeignListener;

    bool sent = payload.empty() || sendAll(s, payload, HandOverTimeoutMs);
    ::shutdown(s, shutSend);
    return sent ? HandOverStatus::Sent : HandOverStatus::SendFailed;
}

}  // namespace urlforwarder
