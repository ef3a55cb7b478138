#pragma once
// The TCP socket under the FTP client's streams: a non-blocking descriptor whose every wait has
// a time-out, writes that never raise SIGPIPE, and the address helpers the data connections need.
#include <sys/socket.h>

#include <span>

#include "platform/UniqueFd.h"
#include <string>
#include <vector>

namespace launchercore {

struct FtpEndPoint {
    std::string Address;  // numeric text: "127.0.0.1", "::1"
    int Port = 0;
    int Family = 0;  // AF_INET or AF_INET6
    bool IsIPv4() const { return Family == AF_INET; }
    bool IsIPv6() const { return Family == AF_INET6; }
};

class FtpSocket {
public:
    FtpSocket() = default;

    bool IsOpen() const { return fd_.Get() >= 0; }
    void Close() { fd_.Close(); }
    // Ends our sending side, reads and drops what the peer still sends until it closes (at most
    // timeoutMs; 0 drops only what has arrived), then closes. Closing with unread bytes would reset the connection, and a reset
    // makes the peer drop data it has received but not yet read, such as the end of an upload.
    void GracefulClose(int timeoutMs);

    // The host's addresses in the name service's order; SystemError when it cannot be resolved.
    static std::vector<sockaddr_storage> Resolve(const std::string& host, int port);
    static FtpEndPoint EndPointOf(const sockaddr_storage& address);

    // One attempt: true when connected within the time (-1: no limit), false when it ran out;
    // SystemError when the connection was refused or unreachable.
    bool Connect(const sockaddr_storage& address, int timeoutMs);
    // Binds to the address (port 0: a free one) and listens for one connection.
    void Listen(const FtpEndPoint& address);
    // The next connection from `peerAddress` (others are closed and ignored); false when none came in time.
    bool Accept(const std::string& peerAddress, int timeoutMs, FtpSocket& accepted);

    // Waits until readable (or the peer closed); false when the time ran out.
    bool WaitReadable(int timeoutMs) const;
    bool WaitWritable(int timeoutMs) const;
    // One receive of up to buffer.size() bytes without waiting: bytes read, 0 at the end, -1 when
    // nothing is there yet; IoError when the connection broke (reset by the peer, ...).
    long TryReceive(std::span<uint8_t> buffer) const;
    // One send without waiting: bytes sent, -1 when the socket buffer is full; IoError when the
    // connection broke.
    long TrySend(std::span<const uint8_t> buffer) const;
    // Bytes received and not yet read.
    int Available() const;
    bool IsConnected() const;
    FtpEndPoint LocalEndPoint() const;
    FtpEndPoint RemoteEndPoint() const;
    void SetKeepAlive(bool on);

private:
    explicit FtpSocket(int fd) : fd_(fd) {}
    int Fd() const { return fd_.Get(); }
    platform::UniqueFd fd_;
};

}  // namespace launchercore
