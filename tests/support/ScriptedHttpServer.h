#pragma once
// An in-process HTTP server on loopback whose answers the test scripts, for what a real server
// will not do on demand: a partial answer at the wrong offset, a connection dropped mid-body, a
// stall, a body without a length.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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
};

class ScriptedHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    ScriptedHttpServer();
    // Stops the server; handlers that stall through Pause return early.
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    // Registers a handler for GET (and HEAD, which gets the same headers without a body).
    // Register every handler before Start.
    void Get(const std::string& pattern, Handler handler);
    void Start();

    uint16_t Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<RecordedRequest> Requests() const;

    // For stalling handlers: sleeps up to `duration`, cut short when the server stops.
    void Pause(std::chrono::milliseconds duration) const;

    // Answers `body` like a static file server: 200 with the whole body, or 206 with the
    // remainder for a "bytes=N-" range.
    static void ServeWithRanges(const httplib::Request& request, httplib::Response& response, const std::string& body);
    // Answers `body` with a Content-Length of its full size but sends only its first `sent`
    // bytes, then drops the connection.
    static void ServeTruncated(httplib::Response& response, const std::string& body, std::size_t sent);

private:
    httplib::Server server_;
    std::thread thread_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace testsupport
