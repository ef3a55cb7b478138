#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct NginxOptions {
    std::filesystem::path Root;         // folder served at "/"
    bool Tls = false;                   // https with a certificate of the test CA
    bool WrongHostCertificate = false;  // with Tls: a CA-signed certificate for another host name
    // Extra directives inside the server block, e.g. "location /slow/ { limit_rate 10k; }",
    // "max_ranges 0;", "location = /old { return 302 /new.bin; }", or basic auth.
    std::string ServerConfig;
};

// A real nginx on 127.0.0.1 and a free port, serving a folder with range support, started by
// the constructor and stopped by the destructor.
class NginxServer {
public:
    explicit NginxServer(NginxOptions options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:PORT/" or "https://127.0.0.1:PORT/".
    std::string BaseUrl() const;
    // One entry per request answered so far: "METHOD URI STATUS RANGE" (RANGE is "-" when
    // absent). Waits up to 5 s for requests nginx has counted but not yet logged.
    std::vector<std::string> AccessLog() const;
    // The request URIs so far, in order.
    std::vector<std::string> RequestedUris() const;

private:
    void Start();
    long RequestCount() const;
    NginxOptions options_;
    std::filesystem::path dir_;
    uint16_t port_ = 0;
    uint16_t statusPort_ = 0;
    mutable long statusRequests_ = 0;
    pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeLoopbackPort();

// Writes an htpasswd file with one user for nginx basic auth.
void WriteHtpasswd(const std::filesystem::path& file, const std::string& user, const std::string& password);

}  // namespace testsupport
