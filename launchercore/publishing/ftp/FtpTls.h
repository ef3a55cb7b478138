#pragma once
// TLS for the FTP client's connections, through OpenSSL over our own socket: the BIO sends with
// MSG_NOSIGNAL and never closes the descriptor, every handshake, read and write has a time-out,
// and the server's certificate is judged by a callback that receives the policy-error flags.
#include <openssl/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "launchercore/publishing/ftp/FtpSocket.h"

struct stack_st_X509;  // STACK_OF(X509), declared here so the name stays global

namespace launchercore {

// TLS protocol versions, as flags.
enum class FtpTlsProtocols : int { None = 0, Tls12 = 1, Tls13 = 2, Default = 3 };

// Policy errors of a server certificate, as flags.
enum FtpCertificatePolicyErrors : int {
    FtpCertificateNotAvailable = 1,
    FtpCertificateNameMismatch = 2,
    FtpCertificateChainErrors = 4,
};

// A client certificate with its private key.
class FtpClientCertificate {
public:
    // A PEM certificate and a PEM key (the key may be in the certificate file; password for an
    // encrypted key). FormatError when they cannot be read.
    static FtpClientCertificate FromPem(const std::filesystem::path& certificate, const std::filesystem::path& key,
                                        const std::string& password = {});
    static FtpClientCertificate FromPkcs12(const std::filesystem::path& file, const std::string& password);

    X509* Certificate() const { return certificate_.get(); }
    EVP_PKEY* Key() const { return key_.get(); }

private:
    std::shared_ptr<X509> certificate_;
    std::shared_ptr<EVP_PKEY> key_;
};

// What a connection offers. Trust (the CA file besides the system's authorities) and the lowest
// version allowed come from the process's transfer policy (platform/TransferPolicy.h).
struct FtpTlsOptions {
    std::vector<FtpClientCertificate> ClientCertificates;  // the first one is offered
    FtpTlsProtocols Protocols = FtpTlsProtocols::Default;
};

// Decides on a server certificate: certificate (may be null), chain, policy errors → accept.
using FtpTlsCertificateDecision = std::function<bool(X509*, STACK_OF(X509)*, int)>;

// One TLS client connection over a connected socket that it does not own.
class FtpTlsConnection {
public:
    FtpTlsConnection();
    ~FtpTlsConnection();
    FtpTlsConnection(const FtpTlsConnection&) = delete;
    FtpTlsConnection& operator=(const FtpTlsConnection&) = delete;

    // Negotiates as a client for `host`. `resumeFrom` (may be null) offers that connection's
    // session, as data connections must. AuthenticationError when the handshake fails, a stapled
    // OCSP answer says "revoked", or `decide` refuses; TimeoutError when it takes longer than
    // timeoutMs; ArgumentError when the options and the policy leave no version.
    void Handshake(const FtpSocket& socket, const std::string& host, const FtpTlsOptions& options,
                   const FtpTlsConnection* resumeFrom, int timeoutMs, const FtpTlsCertificateDecision& decide);
    // Bytes read (0 at the end of the stream, which only a close_notify marks: a connection that
    // just ends may have been cut short, an IoError); TimeoutError when nothing came in time.
    size_t Read(std::span<uint8_t> buffer, int timeoutMs);
    void Write(std::span<const uint8_t> data, int timeoutMs);
    // Application bytes ready to read without waiting; handshake messages such as TLS 1.3 session
    // tickets are consumed and not counted.
    int Available();
    // Sends close_notify (once), waiting at most timeoutMs for the socket to take it.
    void Shutdown(int timeoutMs);
    std::string Protocol() const;

    // What the socket BIO keeps: the socket, and whether the peer has ended the connection.
    struct BioState {
        const FtpSocket* Socket = nullptr;
        bool AtEnd = false;
    };

private:
    bool WaitFor(int sslError, int timeoutMs);
    std::shared_ptr<SSL_CTX> context_;
    SSL* ssl_ = nullptr;
    BIO* bio_ = nullptr;
    BioState bioState_;
    const FtpSocket* socket_ = nullptr;
    bool shutDown_ = false;
};

}  // namespace launchercore
