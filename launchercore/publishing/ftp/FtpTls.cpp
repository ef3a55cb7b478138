#include "launchercore/publishing/ftp/FtpTls.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpLog.h"
#include "platform/TransferPolicy.h"

namespace launchercore {
namespace {

using Clock = std::chrono::steady_clock;

std::string OpenSslError(const std::string& what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return what + ": " + text;
}

// The BIO between OpenSSL and our socket: MSG_NOSIGNAL sends, and nothing ever closes the
// descriptor. It tells OpenSSL when the peer has ended the connection, so that an end without a
// close_notify reads as the error it is.
int BioWrite(BIO* bio, const char* data, int length) {
    auto* state = static_cast<FtpTlsConnection::BioState*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
        long n = state->Socket->TrySend({reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length)});
        if (n < 0) {
            BIO_set_retry_write(bio);
            return -1;
        }
        return static_cast<int>(n);
    } catch (const IoError&) {
        return -1;
    }
}

int BioRead(BIO* bio, char* data, int length) {
    auto* state = static_cast<FtpTlsConnection::BioState*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    try {
        long n = state->Socket->TryReceive({reinterpret_cast<uint8_t*>(data), static_cast<size_t>(length)});
        if (n < 0) {
            BIO_set_retry_read(bio);
            return -1;
        }
        if (n == 0) state->AtEnd = true;
        return static_cast<int>(n);
    } catch (const IoError&) {
        return -1;
    }
}

long BioControl(BIO* bio, int command, long, void*) {
    if (command == BIO_CTRL_FLUSH) return 1;
    if (command == BIO_CTRL_EOF) return static_cast<FtpTlsConnection::BioState*>(BIO_get_data(bio))->AtEnd ? 1 : 0;
    return 0;
}

int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ftp socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioControl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    return method;
}

// Chain errors seen during verification, kept on the SSL object.
int ChainErrorsIndex() {
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int CollectChainErrors(int preverified, X509_STORE_CTX* store) {
    if (!preverified) {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        SSL_set_ex_data(ssl, ChainErrorsIndex(), reinterpret_cast<void*>(static_cast<intptr_t>(1)));
    }
    return 1;  // the decision is taken after the handshake, with every flag known
}

// The sessions the server handed out on the connections of one context, newest last. A TLS 1.3
// ticket may serve one resumption only, so data connections take the newest that still can.
struct SessionPool {
    std::mutex lock;
    std::vector<SSL_SESSION*> sessions;
    ~SessionPool() {
        for (SSL_SESSION* session : sessions) SSL_SESSION_free(session);
    }
};

int SessionPoolIndex() {
    static int index = SSL_CTX_get_ex_new_index(
        0, nullptr, nullptr, nullptr, [](void*, void* pool, CRYPTO_EX_DATA*, int, long, void*) {
            delete static_cast<SessionPool*>(pool);
        });
    return index;
}

SessionPool& PoolOf(SSL_CTX* context) { return *static_cast<SessionPool*>(SSL_CTX_get_ex_data(context, SessionPoolIndex())); }

int KeepNewSession(SSL* ssl, SSL_SESSION* session) {
    SessionPool& pool = PoolOf(SSL_get_SSL_CTX(ssl));
    std::lock_guard guard(pool.lock);
    pool.sessions.push_back(session);
    if (pool.sessions.size() > 8) {
        SSL_SESSION_free(pool.sessions.front());
        pool.sessions.erase(pool.sessions.begin());
    }
    return 1;  // the pool owns it now
}

// Offers the newest resumable session of the context, dropping those that can no longer resume.
void OfferSession(SSL* ssl) {
    SessionPool& pool = PoolOf(SSL_get_SSL_CTX(ssl));
    std::lock_guard guard(pool.lock);
    while (!pool.sessions.empty()) {
        SSL_SESSION* newest = pool.sessions.back();
        if (SSL_SESSION_is_resumable(newest)) {
            SSL_set_session(ssl, newest);
            if (SSL_SESSION_get_protocol_version(newest) == TLS1_3_VERSION) {
                pool.sessions.pop_back();  // one resumption per ticket
                SSL_SESSION_free(newest);
            }
            return;
        }
        pool.sessions.pop_back();
        SSL_SESSION_free(newest);
    }
    FtpLog::WriteLine("The control connection has no resumable TLS session to offer");
}

// The context of a control connection: the versions offered, no lower than the policy's lowest,
// and the policy's trust.
std::shared_ptr<SSL_CTX> NewContext(const FtpTlsOptions& options) {
    const platform::TransferPolicy::Settings policy = platform::TransferPolicy::Current();
    const int bits = static_cast<int>(options.Protocols);
    int lowest = (bits & 1) ? TLS1_2_VERSION : TLS1_3_VERSION;
    const int highest = (bits & 2) ? TLS1_3_VERSION : TLS1_2_VERSION;
    if (policy.MinimumTls == platform::TransferPolicy::TlsVersion::Tls13) lowest = TLS1_3_VERSION;
    if ((bits & 3) == 0 || lowest > highest) throw ArgumentError("no TLS protocol version is allowed");
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) throw AuthenticationError(OpenSslError("cannot create a TLS context"));
    SSL_CTX_set_min_proto_version(context.get(), lowest);
    SSL_CTX_set_max_proto_version(context.get(), highest);
    SSL_CTX_set_default_verify_paths(context.get());
    if (!policy.CaFile.empty() && SSL_CTX_load_verify_locations(context.get(), policy.CaFile.c_str(), nullptr) != 1)
        throw AuthenticationError(OpenSslError("cannot load the CA file " + policy.CaFile.string()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, CollectChainErrors);
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_ex_data(context.get(), SessionPoolIndex(), new SessionPool);
    SSL_CTX_sess_set_new_cb(context.get(), KeepNewSession);
    if (!options.ClientCertificates.empty()) {
        const auto& certificate = options.ClientCertificates.front();
        if (SSL_CTX_use_certificate(context.get(), certificate.Certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(context.get(), certificate.Key()) != 1)
            throw AuthenticationError(OpenSslError("cannot use the client certificate"));
    }
    return context;
}

bool IsIpAddress(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool StapledRevoked(SSL* ssl) {
    const unsigned char* data = nullptr;
    long length = SSL_get_tlsext_status_ocsp_resp(ssl, &data);
    if (length <= 0 || !data) return false;
    std::unique_ptr<OCSP_RESPONSE, decltype(&OCSP_RESPONSE_free)> response(d2i_OCSP_RESPONSE(nullptr, &data, length),
                                                                          OCSP_RESPONSE_free);
    if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) return false;
    std::unique_ptr<OCSP_BASICRESP, decltype(&OCSP_BASICRESP_free)> basic(OCSP_response_get1_basic(response.get()),
                                                                         OCSP_BASICRESP_free);
    if (!basic) return false;
    for (int i = 0; i < OCSP_resp_count(basic.get()); ++i) {
        int reason = 0;
        if (OCSP_single_get0_status(OCSP_resp_get0(basic.get(), i), &reason, nullptr, nullptr, nullptr) ==
            V_OCSP_CERTSTATUS_REVOKED)
            return true;
    }
    return false;
}

int MillisecondsLeft(Clock::time_point deadline, int timeoutMs) {
    if (timeoutMs < 0) return -1;
    return static_cast<int>(
        std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

}  // namespace

FtpClientCertificate FtpClientCertificate::FromPem(const std::filesystem::path& certificate,
                                                   const std::filesystem::path& key, const std::string& password) {
    FtpClientCertificate result;
    std::unique_ptr<FILE, decltype(&std::fclose)> certFile(std::fopen(certificate.c_str(), "rb"), std::fclose);
    if (!certFile) throw FileNotFoundError("cannot open the client certificate " + certificate.string());
    X509* x509 = PEM_read_X509(certFile.get(), nullptr, nullptr, nullptr);
    if (!x509) throw FormatError(OpenSslError("not a PEM certificate: " + certificate.string()));
    result.certificate_.reset(x509, X509_free);
    std::unique_ptr<FILE, decltype(&std::fclose)> keyFile(std::fopen(key.c_str(), "rb"), std::fclose);
    if (!keyFile) throw FileNotFoundError("cannot open the client key " + key.string());
    EVP_PKEY* pkey = PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, const_cast<char*>(password.c_str()));
    if (!pkey) throw FormatError(OpenSslError("not a PEM private key: " + key.string()));
    result.key_.reset(pkey, EVP_PKEY_free);
    return result;
}

FtpClientCertificate FtpClientCertificate::FromPkcs12(const std::filesystem::path& file, const std::string& password) {
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) throw FileNotFoundError("cannot open the client certificate " + file.string());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_fp(in.get(), nullptr), PKCS12_free);
    if (!p12) throw FormatError(OpenSslError("not a PKCS#12 file: " + file.string()));
    EVP_PKEY* pkey = nullptr;
    X509* x509 = nullptr;
    STACK_OF(X509)* extra = nullptr;
    if (PKCS12_parse(p12.get(), password.c_str(), &pkey, &x509, &extra) != 1 || !pkey || !x509) {
        EVP_PKEY_free(pkey);
        X509_free(x509);
        sk_X509_pop_free(extra, X509_free);
        throw FormatError(OpenSslError("cannot read the PKCS#12 file " + file.string()));
    }
    sk_X509_pop_free(extra, X509_free);
    FtpClientCertificate result;
    result.certificate_.reset(x509, X509_free);
    result.key_.reset(pkey, EVP_PKEY_free);
    return result;
}

FtpTlsConnection::FtpTlsConnection() = default;

FtpTlsConnection::~FtpTlsConnection() {
    if (ssl_) SSL_free(ssl_);  // frees the BIO too; the descriptor stays open
}

bool FtpTlsConnection::WaitFor(int sslError, int timeoutMs) {
    if (sslError == SSL_ERROR_WANT_READ) return socket_->WaitReadable(timeoutMs);
    if (sslError == SSL_ERROR_WANT_WRITE) return socket_->WaitWritable(timeoutMs);
    return false;
}

void FtpTlsConnection::Handshake(const FtpSocket& socket, const std::string& host, const FtpTlsOptions& options,
                                 const FtpTlsConnection* resumeFrom, int timeoutMs,
                                 const FtpTlsCertificateDecision& decide) {
    socket_ = &socket;
    context_ = resumeFrom ? resumeFrom->context_ : NewContext(options);
    ssl_ = SSL_new(context_.get());
    if (!ssl_) throw AuthenticationError(OpenSslError("cannot create a TLS connection"));
    bio_ = BIO_new(SocketBioMethod());
    bioState_.Socket = &socket;
    BIO_set_data(bio_, &bioState_);
    SSL_set_bio(ssl_, bio_, bio_);
    if (!IsIpAddress(host)) SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set_tlsext_status_type(ssl_, TLSEXT_STATUSTYPE_ocsp);
    if (resumeFrom) OfferSession(ssl_);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        ERR_clear_error();
        int rc = SSL_connect(ssl_);
        if (rc == 1) break;
        int error = SSL_get_error(ssl_, rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(error, MillisecondsLeft(deadline, timeoutMs)))
                throw TimeoutError("the TLS handshake with " + host + " timed out");
            continue;
        }
        throw AuthenticationError(OpenSslError("the TLS handshake with " + host + " failed"));
    }
    if (resumeFrom && !SSL_session_reused(ssl_)) FtpLog::WriteLine("The server did not resume the TLS session");
    int errors = SSL_get_ex_data(ssl_, ChainErrorsIndex()) ? FtpCertificateChainErrors : 0;
    std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(ssl_), X509_free);
    if (!certificate) {
        errors |= FtpCertificateNotAvailable;
    } else {
        int matched = IsIpAddress(host) ? X509_check_ip_asc(certificate.get(), host.c_str(), 0)
                                        : X509_check_host(certificate.get(), host.c_str(), host.size(), 0, nullptr);
        if (matched != 1) errors |= FtpCertificateNameMismatch;
    }
    if (StapledRevoked(ssl_)) throw AuthenticationError("the server certificate of " + host + " is revoked");
    if (!decide(certificate.get(), SSL_get_peer_cert_chain(ssl_), errors))
        throw AuthenticationError("the server certificate of " + host + " was not accepted (policy errors " +
                                  std::to_string(errors) + ")");
}

size_t FtpTlsConnection::Read(std::span<uint8_t> buffer, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        ERR_clear_error();
        size_t read = 0;
        if (SSL_read_ex(ssl_, buffer.data(), buffer.size(), &read) == 1) return read;
        int error = SSL_get_error(ssl_, 0);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(error, MillisecondsLeft(deadline, timeoutMs))) throw TimeoutError("the read timed out");
            continue;
        }
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            throw IoError("the connection ended without a TLS close_notify: what came may be cut short");
        }
        throw IoError(OpenSslError("cannot read from the TLS connection"));
    }
}

void FtpTlsConnection::Write(std::span<const uint8_t> data, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!data.empty()) {
        ERR_clear_error();
        size_t written = 0;
        if (SSL_write_ex(ssl_, data.data(), data.size(), &written) == 1) {
            data = data.subspan(written);
            continue;
        }
        int error = SSL_get_error(ssl_, 0);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(error, MillisecondsLeft(deadline, timeoutMs))) throw TimeoutError("the write timed out");
            continue;
        }
        throw IoError(OpenSslError("cannot write to the TLS connection"));
    }
}

int FtpTlsConnection::Available() {
    if (SSL_pending(ssl_) == 0 && socket_->Available() > 0) {
        // Let OpenSSL process what arrived; records without application data are consumed here.
        ERR_clear_error();
        unsigned char byte;
        size_t peeked = 0;
        if (SSL_peek_ex(ssl_, &byte, 1, &peeked) != 1) ERR_clear_error();
    }
    return SSL_pending(ssl_);
}

void FtpTlsConnection::Shutdown(int timeoutMs) {
    if (!ssl_ || shutDown_) return;
    shutDown_ = true;
    Available();  // takes in the session tickets that came meanwhile, for the next data connection
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        ERR_clear_error();
        int rc = SSL_shutdown(ssl_);
        if (rc >= 0) return;  // close_notify sent; the peer's answer is not awaited
        int error = SSL_get_error(ssl_, rc);
        if (error != SSL_ERROR_WANT_WRITE || !WaitFor(error, MillisecondsLeft(deadline, timeoutMs))) {
            ERR_clear_error();
            return;
        }
    }
}

std::string FtpTlsConnection::Protocol() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

}  // namespace launchercore
