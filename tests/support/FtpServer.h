#pragma once
// A real FTP server (pyftpdlib, run with /usr/bin/python3) on 127.0.0.1 and a free port,
// serving a folder to one user and to anonymous readers; optionally offering explicit TLS
// (AUTH TLS) with a certificate of the test CA. Started by the constructor, stopped by the
// destructor.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

struct FtpOptions {
    std::filesystem::path Root;           // folder served at "/"
    std::string User = "tester";          // full rights on Root
    std::string Password = "secret-word";
    bool AllowAnonymous = true;           // read-only anonymous login
    bool Tls = false;                     // offer AUTH TLS (not required)
    bool RequireTls = false;              // with Tls: refuse login and data without TLS
};

class FtpServer {
public:
    explicit FtpServer(FtpOptions options);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    uint16_t Port() const { return port_; }
    // "ftp://127.0.0.1:PORT/".
    std::string BaseUrl() const;
    // The server's own log so far (commands, logins, transfers).
    std::string Log() const;

private:
    void Start();
    FtpOptions options_;
    std::filesystem::path dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
