#pragma once
// The byte stream over one TCP connection of the FTP client: the control connection of a
// session, and (through FtpTransferStream) every data connection. Connects with a time-out per
// address, reads and writes with time-outs, reads and writes text lines, upgrades to TLS, tells
// whether the connection is still alive, and closes. One thread uses it at a time.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "launchercore/publishing/ftp/FtpEncoding.h"
#include "launchercore/publishing/ftp/FtpSocket.h"
#include "launchercore/publishing/ftp/FtpTls.h"

namespace launchercore {

// Address families a connection may use, as flags.
enum class FtpAddressFamilies : int { None = 0, IPv4 = 1, IPv6 = 2, Any = 3 };

class FtpConnectionStream;

// What a certificate-check handler receives; it decides by setting Accept.
struct FtpCertificateCheckArgs {
    X509* Certificate = nullptr;        // the server's certificate (null when it sent none)
    STACK_OF(X509)* Chain = nullptr;    // the chain the TLS layer received
    int PolicyErrors = 0;               // FtpCertificatePolicyErrors flags
    bool Accept = false;
};
using FtpCertificateCheck = std::function<void(FtpConnectionStream&, FtpCertificateCheckArgs&)>;

class FtpConnectionStream {
public:
    // Longest line the stream reads; a longer one is an FtpError (a hostile peer cannot make it grow).
    static constexpr size_t MaxLineLength = 16 * 1024;

    FtpConnectionStream();
    virtual ~FtpConnectionStream();
    FtpConnectionStream(const FtpConnectionStream&) = delete;
    FtpConnectionStream& operator=(const FtpConnectionStream&) = delete;

    int ConnectTimeout = 30000;      // one connection attempt, also bounds a TLS handshake
    int ReadTimeout = -1;            // one read or write; -1 waits without limit
    int SocketPollInterval = 15000;  // idle time before IsConnected probes the socket; <= 0: never

    // Tries the host's addresses of the allowed families in turn. A refused connection fails at
    // once; an attempt that times out goes on with the next address.
    void Connect(const std::string& host, int port, FtpAddressFamilies families);
    // False (and closed) when the connection is gone; probes the socket after SocketPollInterval idle.
    bool IsConnected();
    bool IsEncrypted() const { return tls_ != nullptr; }
    // Bytes received and not yet read (application bytes only on a TLS connection).
    int Available();
    std::optional<FtpEndPoint> LocalEndPoint() const;
    std::optional<FtpEndPoint> RemoteEndPoint() const;

    // Up to buffer.size() bytes, 0 at the end; 0 without a connection. IoError when the
    // connection breaks; a time-out closes the stream at once and raises TimeoutError.
    virtual size_t Read(std::span<uint8_t> buffer);
    // Writes everything; IoError on a stream that is not connected or whose connection breaks,
    // TimeoutError (and closed at once) when the peer takes nothing for ReadTimeout.
    virtual void Write(std::span<const uint8_t> data);
    // The last read or write ran out of time (the stream was closed then).
    bool TimedOut() const { return timedOut_; }
    // One line without its CR/LF; nothing when the stream ends before a line feed. Never reads
    // past the line feed.
    std::optional<std::string> ReadLine(FtpEncoding encoding);
    // The text and CR LF in one write.
    void WriteLine(FtpEncoding encoding, std::string_view text);
    // One receive from the socket itself, past any TLS layer: drains unread bytes.
    size_t RawSocketRead(std::span<uint8_t> buffer);
    void Flush();

    // Negotiates TLS for `host`. `resumeFrom` offers that stream's TLS session (data connections
    // reuse the control connection's). InvalidOperationError when not connected or already
    // encrypted; AuthenticationError (and closed) when the server is not accepted.
    void ActivateEncryption(const std::string& host, const FtpTlsOptions& options = {},
                            const FtpConnectionStream* resumeFrom = nullptr);
    // The certificate decision: the handlers decide, preset to accept exactly without policy errors.
    bool OnValidateCertificate(X509* certificate, STACK_OF(X509)* chain, int policyErrors);
    int AddValidateCertificate(FtpCertificateCheck handler);
    void RemoveValidateCertificate(int id);

    // Listens on the address (port 0: a free one) for one incoming connection.
    void Listen(const FtpEndPoint& address);
    // Takes the next connection from `peerAddress`; false when none came within timeoutMs.
    bool Accept(const std::string& peerAddress, int timeoutMs);
    void SetKeepAlive(bool on);
    // Closes the socket (a TLS stream sends close_notify first); harmless twice.
    void Close();

protected:
    // How long Close waits for the peer to finish reading (data connections: the end of an upload).
    int closeLingerMs_ = 0;

private:
    void Touch() { lastActivity_ = std::chrono::steady_clock::now(); }
    // After a time-out: the peer is not answering, so neither close_notify nor lingering.
    void CloseAtOnce();
    std::chrono::steady_clock::time_point lastActivity_;
    FtpSocket socket_;
    bool connected_ = false;
    bool timedOut_ = false;
    std::unique_ptr<FtpTlsConnection> tls_;
    std::mutex handlersLock_;
    std::vector<std::pair<int, FtpCertificateCheck>> handlers_;
    int nextHandlerId_ = 1;
};

}  // namespace launchercore
