/*
 * Runs an httplib server on a loopback port and lets the test's handlers decide each answer.
 * Handlers are registered first, then Start binds the port and runs the accept loop on thread_.
 * Requests are recorded under lock_ before their handler runs: POSTs in the wrapper that Post
 * installs, other methods in the pre-routing hook. Stalling answers watch stopping_, which the
 * destructor sets so that they end early. The static Serve functions are ready-made answers for
 * handlers to call.
 */
#include "tests/support/ScriptedHttpServer.h"

#include <stdexcept>

#include "tests/support/Eventually.h"

namespace testsupport {

ScriptedHttpServer::ScriptedHttpServer(std::optional<TlsFiles> tls) : tls_(tls.has_value()) {
    if (tls) {
        server_ = std::make_unique<httplib::SSLServer>(tls->CertFile.c_str(), tls->KeyFile.c_str());
        if (!server_->is_valid()) throw std::runtime_error("the scripted server cannot load its certificate or key");
        server_->set_keep_alive_max_count(1);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        // A POST's body is read after this point: its handler records it (see Post).
        if (request.method != "POST") Record(request);
        // The library would cut every answer to the requested range itself; the handlers
        // decide alone what a range request gets.
        const_cast<httplib::Request&>(request).ranges.clear();
        // Unhandled passes the request on to the registered handlers; Handled would end it here.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

// stopping_ is set before the join, which waits for running handlers: a stalled one would
// otherwise hold it up for its full pause. The thread is not joinable when Start never ran.
ScriptedHttpServer::~ScriptedHttpServer() {
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void ScriptedHttpServer::Get(const std::string& pattern, Handler handler) { server_->Get(pattern, std::move(handler)); }

void ScriptedHttpServer::Post(const std::string& pattern, Handler handler) {
    // Recording comes before the handler, so a handler that looks at Requests() finds its own
    // request there.
    server_->Post(pattern, [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        Record(request);
        handler(request, response);
    });
}

// Handlers run on the library's worker threads while the test reads the list, hence the lock.
void ScriptedHttpServer::Record(const httplib::Request& request) {
    std::lock_guard guard(lock_);
    requests_.push_back({request.method, request.path, request.get_header_value("Range"), request.target, request.body,
                         request.headers});
}

void ScriptedHttpServer::Start(uint16_t port) {
    if (port == 0) {
        // Binding happens on the caller's thread, so a failure throws to the test and port_ is set
        // before the accept loop starts.
        int bound = server_->bind_to_any_port("127.0.0.1");
        if (bound <= 0) throw std::runtime_error("the scripted server cannot bind a loopback port");
        port_ = static_cast<uint16_t>(bound);
    } else {
        if (!server_->bind_to_port("127.0.0.1", port))
            throw std::runtime_error("the scripted server cannot bind 127.0.0.1:" + std::to_string(port));
        port_ = port;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the accepting thread runs would be lost, and the join would wait forever.
    Eventually([this] { return server_->is_running(); }, std::chrono::seconds(5));
}

std::vector<RecordedRequest> ScriptedHttpServer::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void ScriptedHttpServer::Pause(std::chrono::milliseconds duration) const {
    Eventually([this] { return stopping_.load(); }, duration);
}

bool ScriptedHttpServer::PauseUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
    Eventually([&] { return stopping_ || condition(); }, limit);
    // Asked again because the wait also ends on a stop or at the limit; the condition may
    // therefore run once more after it has held.
    return condition();
}

void ScriptedHttpServer::ServeWithRanges(const httplib::Request& request, httplib::Response& response,
                                         const std::string& body) {
    std::string range = request.get_header_value("Range");
    const std::string prefix = "bytes=";
    // Reads the raw header, which clearing the parsed ranges leaves in place. Only an open-ended
    // range is cut: "bytes=4-" on a 10-byte body gives 206, "bytes 4-9/10" and six bytes.
    // "bytes=0-3", or a start of 10 or more, gets the whole body.
    if (range.rfind(prefix, 0) == 0 && range.back() == '-') {
        std::size_t start = std::stoull(range.substr(prefix.size()));
        if (start < body.size()) {
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                     std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
            response.set_content(body.substr(start), "application/octet-stream");
            return;
        }
    }
    response.set_content(body, "application/octet-stream");
}

void ScriptedHttpServer::ServeTruncated(httplib::Response& response, const std::string& body, std::size_t sent) {
    // The library calls the provider until the promised length is written. With a 10-byte body and
    // sent 4, the first call writes 4 bytes and the second, at offset 4, returns false. The body
    // is captured by copy because the provider runs after the handler has returned; sent must not
    // exceed the body's size.
    response.set_content_provider(body.size(), "application/octet-stream",
                                  [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= sent) return false;  // drops the connection
                                      sink.write(body.data() + offset, sent - offset);
                                      return true;
                                  });
}

void ScriptedHttpServer::ServeEndless(httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [](std::size_t, httplib::DataSink& sink) {
                                              const std::string chunk(16384, ' ');
                                              // The write fails once the client is gone, and that
                                              // false ends the stream.
                                              return sink.write(chunk.data(), chunk.size());
                                          });
}

void ScriptedHttpServer::ServeTrickle(httplib::Response& response, std::chrono::milliseconds interval) const {
    response.set_chunked_content_provider("application/octet-stream",
                                          [this, interval](std::size_t, httplib::DataSink& sink) {
                                              // A stop cuts the pause short, and the check after
                                              // it then ends the stream without another byte.
                                              Pause(interval);
                                              return !stopping_ && sink.write(" ", 1);
                                          });
}

}  // namespace testsupport
