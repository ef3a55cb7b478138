#pragma once
// A real vsftpd on 127.0.0.1 and a free port, serving a folder to anonymous users (who may
// upload) over explicit TLS that it requires for login and data (or over implicit TLS, from the
// first byte, as ftps:// addresses ask), with a certificate of the test CA. It insists that every
// data connection resumes the control connection's TLS session and that uploads end with a TLS
// close_notify. It answers recursive listings (LIST -R).
// Started by the constructor, stopped by the destructor.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

enum class VsftpdTls { Explicit, Implicit };

class VsftpdServer {
public:
    explicit VsftpdServer(std::filesystem::path root, VsftpdTls tls = VsftpdTls::Explicit);
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Log() const;
    // Ends every client session at once (its process is killed): the clients' control
    // connections end without a word and without a TLS close_notify. Returns when they have ended.
    void DropSessions();

private:
    void Start();
    std::filesystem::path root_;
    VsftpdTls tls_;
    std::filesystem::path dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
