#pragma once
// A real FTP server (pyftpdlib, run with /usr/bin/python3) on a free loopback port, serving a
// folder to one user and to anonymous readers; optionally offering explicit TLS (AUTH TLS) or
// implicit TLS (TLS from the first byte) with a certificate of the test CA. It answers HASH
// (SHA-256, SHA-1, MD5; chosen with OPTS HASH). Started by the constructor, stopped by the destructor.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// How the server drops its control connections when DropSessions asks it to, as it would drop one
// that stayed idle too long.
enum class FtpIdleEnd {
    Reply,    // "421" first, then it closes (its own way; on TLS with a close_notify)
    Close,    // closes without a word (on TLS with a close_notify)
    Cut,      // closes without a word and, on TLS, without a close_notify
};

struct FtpOptions {
    std::filesystem::path Root;           // folder served at "/"
    std::string User = "tester";          // full rights on Root
    std::string Password = "secret-word";
    bool AllowAnonymous = true;           // read-only anonymous login
    bool Tls = false;                     // offer AUTH TLS (not required)
    bool RequireTls = false;              // with Tls: refuse login and data without TLS
    bool ImplicitTls = false;             // TLS from the first byte (with Tls)
    bool BareDataEnd = false;             // with Tls: data connections end without a close_notify
    std::string Address = "127.0.0.1";    // or "::1"
    std::string MasqueradeAddress;        // named in PASV replies instead of the real address
    bool PassivePortRange = false;        // passive ports from a small range above Port()
    std::filesystem::path CertFile;       // default: the test CA's certificate for 127.0.0.1
    std::filesystem::path KeyFile;
    FtpIdleEnd IdleEnd = FtpIdleEnd::Reply;
};

class FtpServer {
public:
    explicit FtpServer(FtpOptions options);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    uint16_t Port() const { return port_; }
    // "ftp://127.0.0.1:PORT/" (the address in brackets for IPv6).
    std::string BaseUrl() const;
    // Kills the server (SIGKILL) and starts a new one on the same port: clients see a dead connection.
    void Restart();
    // The server's own log so far (commands, logins, transfers).
    std::string Log() const;
    // Ends every control connection now, the way FtpOptions::IdleEnd says, as the server would
    // end one that stayed idle too long; the client learns of it only when it next sends.
    void DropSessions();
    // Waits (up to 20 s) until the server has closed `count` control connections in all.
    void WaitForClosedSessions(int count) const;

private:
    void Start();
    void Launch();
    FtpOptions options_;
    std::filesystem::path dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
