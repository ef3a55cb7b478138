#pragma once
// An in-process HTTP server on loopback whose answers the test scripts, for what a real server
// will not do on demand: a partial answer at the wrong offset, a connection dropped mid-body, a
// stall, a body without a length. With TLS files it speaks HTTPS (certificates of the test CA).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RecordedRequest {
    std::string Method;
    std::string Path;
    std::string Range;  // the Range header, empty when absent
    std::string Target;  // the path as sent, query included
    std::string Body;
    httplib::Headers Headers;
};

struct TlsFiles {
    std::filesystem::path CertFile;  // PEM certificate chain
    std::filesystem::path KeyFile;   // PEM private key
};

class ScriptedHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Plain HTTP, or HTTPS with these files (each TLS connection then serves one request, so
    // stopping never waits for an idle one).
    explicit ScriptedHttpServer(std::optional<TlsFiles> tls = std::nullopt);
    // Stops the server; handlers that stall through Pause return early.
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    // Registers a handler for GET (and HEAD, which gets the same headers without a body).
    // Register every handler before Start.
    void Get(const std::string& pattern, Handler handler);
    // A POST is recorded, with its body, only when a handler registered here takes it.
    void Post(const std::string& pattern, Handler handler);
    // Listens on 127.0.0.1:`port`, a free port when 0. Throws when it cannot bind.
    void Start(uint16_t port = 0);

    uint16_t Port() const { return port_; }
    std::string BaseUrl() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<RecordedRequest> Requests() const;

    // For stalling handlers: sleeps up to `duration`, cut short when the server stops.
    void Pause(std::chrono::milliseconds duration) const;
    // For stalling handlers: waits until the condition holds, up to `limit`, cut short when the
    // server stops; answers whether it holds.
    bool PauseUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) const;

    // Answers `body` like a static file server: 200 with the whole body, or 206 with the
    // remainder for a "bytes=N-" range.
    static void ServeWithRanges(const httplib::Request& request, httplib::Response& response, const std::string& body);
    // Answers `body` with a Content-Length of its full size but sends only its first `sent`
    // bytes, then drops the connection.
    static void ServeTruncated(httplib::Response& response, const std::string& body, std::size_t sent);
    // Answers a body without a length that never ends, as fast as the client takes it.
    static void ServeEndless(httplib::Response& response);
    // Answers a body without a length that never ends, one space every `interval`, until the
    // client goes or the server stops.
    void ServeTrickle(httplib::Response& response, std::chrono::milliseconds interval) const;

private:
    void Record(const httplib::Request& request);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    std::thread thread_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace testsupport
