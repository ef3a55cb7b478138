/*
 * Carries the bytes of one FTP connection over a socket, with an optional TLS layer on top.
 * Connect, or Listen followed by Accept, makes the stream connected; ActivateEncryption may then
 * add tls_, and from there Read and Write go through it instead of the socket. ReadLine and
 * WriteLine build on Read and Write. Each finished transfer refreshes the activity time by which
 * IsConnected decides whether to probe. Close ends the connection in an orderly way, while a
 * time-out in Read or Write takes CloseAtOnce.
 */
#include "launchercore/publishing/ftp/FtpConnectionStream.h"

#include <chrono>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpLog.h"

namespace launchercore {

FtpConnectionStream::FtpConnectionStream() { Touch(); }

FtpConnectionStream::~FtpConnectionStream() {
    FtpLog::WriteLine("Disposing FtpConnectionStream");
    Close();
}

void FtpConnectionStream::Connect(const std::string& host, int port, FtpAddressFamilies families) {
    auto addresses = FtpSocket::Resolve(host, port);
    if (families == FtpAddressFamilies::None) throw ArgumentError("no address family is allowed");
    int allowed = static_cast<int>(families);
    for (size_t i = 0; i < addresses.size(); ++i) {
        int family = addresses[i].ss_family;
        // The flags are 1 for IPv4 and 2 for IPv6. With IPv4 alone, an AF_INET6 address tests 1 &
        // 2 = 0 and is skipped; with 3 no address is filtered.
        if (allowed != 3 && ((family == AF_INET && !(allowed & 1)) || (family == AF_INET6 && !(allowed & 2)))) continue;
        if (socket_.Connect(addresses[i], ConnectTimeout)) {
            connected_ = true;
            timedOut_ = false;
            Touch();
            return;
        }
        // Connect answered false, which stands for a time-out. The socket is closed before the
        // next address is tried; other failures leave this loop as exceptions.
        Close();
        if (i + 1 == addresses.size()) throw TimeoutError("timed out connecting to " + host);
    }
    // Reached only when the list is empty or its last address was skipped for its family;
    // otherwise the loop has returned or thrown.
    Close();
    throw IoError("could not connect to " + host + " on any allowed address");
}

bool FtpConnectionStream::IsConnected() {
    if (!socket_.IsOpen()) return false;
    try {
        // A stream that only listens has connected_ still false, so asking here closes its
        // listening socket. Call this only after Accept.
        if (!connected_ || !socket_.IsConnected()) {
            Close();
            return false;
        }
        if (SocketPollInterval <= 0) return true;
        auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          lastActivity_);
        if (idle.count() <= SocketPollInterval) return true;
        FtpLog::WriteLine("Probing the idle connection");
        // Nothing to read within half a second means no end of stream has arrived, so the
        // connection counts as alive. The probe does not refresh lastActivity_, so later calls
        // probe again until a Read or Write does.
        if (!socket_.WaitReadable(500)) return true;
        // Readable with no bytes waiting is how a socket shows that the peer has closed.
        if (socket_.Available() > 0) return true;
        Close();
        return false;
    } catch (const SystemError& e) {
        Close();
        FtpLog::WriteLine(std::string("FtpConnectionStream.IsConnected: socket error: ") + e.what());
        return false;
    } catch (const IoError& e) {
        Close();
        FtpLog::WriteLine(std::string("FtpConnectionStream.IsConnected: I/O error: ") + e.what());
        return false;
    }
}

int FtpConnectionStream::Available() {
    if (!socket_.IsOpen()) return 0;
    return tls_ ? tls_->Available() : socket_.Available();
}

// Tests the socket and not connected_, so the address can also be asked while listening, for
// example to learn which port was picked for port 0.
std::optional<FtpEndPoint> FtpConnectionStream::LocalEndPoint() const {
    if (!socket_.IsOpen()) return std::nullopt;
    return socket_.LocalEndPoint();
}

std::optional<FtpEndPoint> FtpConnectionStream::RemoteEndPoint() const {
    if (!connected_) return std::nullopt;
    return socket_.RemoteEndPoint();
}

size_t FtpConnectionStream::Read(std::span<uint8_t> buffer) {
    if (!connected_) return 0;
    Touch();
    try {
        if (tls_) return tls_->Read(buffer, ReadTimeout);
        for (;;) {
            // Tries first and waits only when the socket has nothing yet, shown by a negative
            // result. Zero is the end of the stream and is returned as such.
            long n = socket_.TryReceive(buffer);
            if (n >= 0) return static_cast<size_t>(n);
            if (!socket_.WaitReadable(ReadTimeout)) throw TimeoutError("timed out trying to read data from the socket");
        }
    } catch (const TimeoutError&) {
        CloseAtOnce();
        throw;
    }
}

void FtpConnectionStream::Write(std::span<const uint8_t> data) {
    if (!connected_) throw IoError("cannot write: the connection is not open");
    try {
        if (tls_) {
            tls_->Write(data, ReadTimeout);
        } else {
            while (!data.empty()) {
                long n = socket_.TrySend(data);
                if (n >= 0) {
                    // The socket may take only part of the data; the rest is sent in the next
                    // round. ReadTimeout bounds each wait and not the whole call, so a slow peer
                    // that keeps taking bytes can make a long write last longer.
                    data = data.subspan(static_cast<size_t>(n));
                } else if (!socket_.WaitWritable(ReadTimeout)) {
                    throw TimeoutError("timed out trying to write data to the socket");
                }
            }
        }
    } catch (const TimeoutError&) {
        CloseAtOnce();
        throw;
    }
    Touch();
}

std::optional<std::string> FtpConnectionStream::ReadLine(FtpEncoding encoding) {
    std::string bytes;
    uint8_t byte = 0;
    for (;;) {
        // Reads single bytes so that nothing after the line feed is consumed; those bytes stay for
        // the next reader. If the stream ends in mid-line, the bytes collected so far are dropped.
        if (Read({&byte, 1}) < 1) return std::nullopt;
        if (byte == '\n') break;
        // The line feed is not counted: 16384 bytes followed by one still pass, while one more
        // ordinary byte raises the error.
        if (bytes.size() >= MaxLineLength) throw FtpError("the server sent a line longer than the limit");
        bytes.push_back(static_cast<char>(byte));
    }
    std::string_view line = bytes;
    while (!line.empty() && (line.front() == '\r' || line.front() == '\n')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // Decoded only once the line is whole, so a character of several bytes is never cut apart.
    return FtpDecode(encoding, line);
}

void FtpConnectionStream::WriteLine(FtpEncoding encoding, std::string_view text) {
    std::string line = FtpEncode(encoding, text) + "\r\n";
    Write({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
}

size_t FtpConnectionStream::RawSocketRead(std::span<uint8_t> buffer) {
    if (!connected_ || !socket_.IsConnected()) return 0;
    for (;;) {
        long n = socket_.TryReceive(buffer);
        if (n >= 0) return static_cast<size_t>(n);
        // Waits without limit, whatever ReadTimeout says. Bytes taken here bypass tls_, so an
        // encrypted stream cannot go on with Read afterwards.
        socket_.WaitReadable(-1);
    }
}

void FtpConnectionStream::Flush() {
    if (!IsConnected()) throw InvalidOperationError("the FtpConnectionStream object is not connected");
    // Writes go straight to the socket; nothing is buffered here.
}

void FtpConnectionStream::ActivateEncryption(const std::string& host, const FtpTlsOptions& options,
                                             const FtpConnectionStream* resumeFrom) {
    if (!IsConnected()) throw InvalidOperationError("the FtpConnectionStream object is not connected");
    if (tls_) throw InvalidOperationError("the FtpConnectionStream object is already encrypted");
    auto started = std::chrono::steady_clock::now();
    // Kept local until the handshake succeeds. On failure tls_ is still null, so Close sends no
    // close_notify over a session that never came to be.
    auto tls = std::make_unique<FtpTlsConnection>();
    try {
        tls->Handshake(socket_, host, options, resumeFrom ? resumeFrom->tls_.get() : nullptr, ConnectTimeout,
                       [this](X509* certificate, STACK_OF(X509)* chain, int errors) {
                           return OnValidateCertificate(certificate, chain, errors);
                       });
    } catch (const std::exception&) {
        Close();
        throw;
    }
    tls_ = std::move(tls);
    Touch();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    FtpLog::WriteLine("TLS negotiation (" + tls_->Protocol() + ") took " + std::to_string(seconds) + " s");
}

bool FtpConnectionStream::OnValidateCertificate(X509* certificate, STACK_OF(X509)* chain, int policyErrors) {
    // The handlers run on a copy, outside the lock: a handler may add or remove handlers, which
    // would deadlock on this mutex if it were held.
    std::vector<std::pair<int, FtpCertificateCheck>> handlers;
    {
        std::lock_guard guard(handlersLock_);
        handlers = handlers_;
    }
    FtpCertificateCheckArgs args{certificate, chain, policyErrors, policyErrors == 0};
    // Handlers run in the order they were added and share one args, so the last one to set Accept
    // decides, even against policy errors.
    for (auto& [id, handler] : handlers) handler(*this, args);
    return args.Accept;
}

int FtpConnectionStream::AddValidateCertificate(FtpCertificateCheck handler) {
    std::lock_guard guard(handlersLock_);
    // The id is handed out before it is raised, all under the lock, so ids start at 1 and a
    // removed one is not given out again.
    handlers_.emplace_back(nextHandlerId_, std::move(handler));
    return nextHandlerId_++;
}

void FtpConnectionStream::RemoveValidateCertificate(int id) {
    std::lock_guard guard(handlersLock_);
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

void FtpConnectionStream::Listen(const FtpEndPoint& address) {
    if (connected_) return;
    socket_.Listen(address);
}

bool FtpConnectionStream::Accept(const std::string& peerAddress, int timeoutMs) {
    if (!socket_.IsOpen()) return false;
    FtpSocket accepted;
    // On false the listening socket stays open and Accept can be called again.
    if (!socket_.Accept(peerAddress, timeoutMs, accepted)) return false;
    socket_ = std::move(accepted);  // the listening socket is closed here
    connected_ = true;
    timedOut_ = false;
    Touch();
    return true;
}

void FtpConnectionStream::SetKeepAlive(bool on) {
    if (!socket_.IsOpen()) throw InvalidOperationError("there is no socket to set an option on");
    socket_.SetKeepAlive(on);
}

void FtpConnectionStream::Close() {
    if (tls_) {
        try {
            // The TLS farewell needs the socket, so it comes first. Its errors are only logged, so
            // the socket is closed in any case.
            if (connected_) tls_->Shutdown(1000);
        } catch (const std::exception& e) {
            FtpLog::WriteLine(std::string("Error closing the TLS stream: ") + e.what());
        }
        tls_.reset();
    }
    if (connected_)
        socket_.GracefulClose(closeLingerMs_);
    else
        socket_.Close();
    // Makes a second Close take the plain branch. timedOut_ is left as it is, so TimedOut still
    // answers after closing, until the next Connect or Accept.
    connected_ = false;
}

void FtpConnectionStream::CloseAtOnce() {
    timedOut_ = true;
    tls_.reset();
    socket_.Close();
    connected_ = false;
}

}  // namespace launchercore
