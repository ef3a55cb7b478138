/*
 * Runs a real nginx out of a temporary folder that holds its configuration, logs and scratch
 * files. Construction writes the configuration, forks and waits for the port to listen;
 * destruction stops the process and deletes the folder. A second server block on its own port
 * publishes nginx's request counter. Reading the access log polls that counter and waits until the
 * log has caught up with it, leaving out the polls themselves, which are counted but not logged.
 */
#include "tests/support/NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/Eventually.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace testsupport {
// The port in the address stays 0, so the kernel picks a free one and getsockname reads it back.
// Nothing holds the port once the socket is closed, so a caller must be ready for its own bind to
// fail.
uint16_t FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void WriteHtpasswd(const std::filesystem::path& file, const std::string& user, const std::string& password) {
    FILE* pipe = ::popen(("openssl passwd -apr1 '" + password + "'").c_str(), "r");
    if (!pipe) throw std::runtime_error("openssl passwd failed");
    char buffer[256] = {};
    // openssl ends the hash with a newline, which is stripped so that the entry stays a single
    // "user:hash" line.
    std::string hash = fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    ::pclose(pipe);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    WriteFile(file, user + ":" + hash + "\n");
}

NginxServer::NginxServer(NginxOptions options) : options_(std::move(options)) {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // name of the folder made.
    std::string pattern = (std::filesystem::temp_directory_path() / "lc-nginx-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // Every run of Start picks new ports and overwrites nginx.conf, so a further attempt does not
    // depend on the ports of the one before; the folder is shared by them all.
    StartWithRetries([this] { Start(); });
}

void NginxServer::Start() {
    port_ = FreeLoopbackPort();
    std::ostringstream conf;
    // Without daemon and master process, nginx serves from the forked child itself, so pid_ is the
    // one process to stop.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    if (::geteuid() == 0) conf << "user root;\n";
    conf << "error_log " << (dir_ / "error.log").string() << " warn;\npid " << (dir_ / "nginx.pid").string()
         << ";\nevents { worker_connections 256; }\nhttp {\n"
         << "  default_type application/octet-stream;\n"
         << "  access_log " << (dir_ / "access.log").string() << " plain;\n"
         << "  log_format plain '$request_method $request_uri $status $http_range';\n";
    // Keeps the scratch folders inside dir_ rather than in nginx's built-in places, which an
    // ordinary user may not be able to write.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "  " << temp << "_temp_path " << (dir_ / temp).string() << ";\n";
    // nginx resolves a relative root against its -p prefix, which is dir_ here, so the path is
    // first made absolute against the test's working directory.
    conf << "  server {\n    listen 127.0.0.1:" << port_ << (options_.Tls ? " ssl" : "") << ";\n"
         << "    server_name localhost;\n    root " << std::filesystem::absolute(options_.Root).string() << ";\n";
    if (options_.Tls) {
        const TestCa& ca = TestCa::Instance();
        auto cert = options_.WrongHostCertificate ? ca.WrongHostCertFile() : ca.CertFile();
        auto key = options_.WrongHostCertificate ? ca.WrongHostKeyFile() : ca.KeyFile();
        conf << "    ssl_certificate " << cert.string() << ";\n    ssl_certificate_key " << key.string() << ";\n";
    }
    conf << "    " << options_.ServerConfig << "\n  }\n";
    // Counts requests so that AccessLog can wait for the lines nginx writes after answering.
    statusPort_ = FreeLoopbackPort();
    // Status requests stay out of the access log but still raise nginx's counter, which is why
    // they are tallied in statusRequests_.
    conf << "  server {\n    listen 127.0.0.1:" << statusPort_ << ";\n    access_log off;\n"
         << "    location / { stub_status; }\n  }\n}\n";
    // log_format must precede its use.
    std::string text = conf.str();
    // Cuts out the whole line, newline included, and puts it back before the first access_log, the
    // one at http level.
    auto logFormatPos = text.find("  log_format");
    std::string logFormat = text.substr(logFormatPos, text.find('\n', logFormatPos) - logFormatPos + 1);
    text.erase(logFormatPos, logFormat.size());
    text.insert(text.find("  access_log"), logFormat);
    WriteFile(dir_ / "nginx.conf", text);

    // If exec fails, the child leaves through _exit, so it neither runs the test program's exit
    // handlers nor flushes its copied buffers.
    pid_t child = ::fork();
    if (child == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-c", (dir_ / "nginx.conf").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child < 0) throw std::runtime_error("fork failed");
    pid_ = child;
    WaitUntilListening(pid_, port_, "nginx", (dir_ / "error.log").string());
}

NginxServer::~NginxServer() {
    // The process goes before its folder, so that nginx is not writing there during the removal.
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    StopServerProcess(pid_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string NginxServer::BaseUrl() const {
    return std::string(options_.Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

// The "requests" figure of the status page: every request so far, status requests included.
long NginxServer::RequestCount() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(statusPort_);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // With HTTP/1.0 and no keep-alive the server closes after its answer, which ends the
        // receive loop. The size less one leaves out the string's closing zero byte.
        const char request[] = "GET / HTTP/1.0\r\n\r\n";
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == sizeof request - 1) {
            char buffer[1024];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
        }
    }
    ::close(fd);
    // The figure in this reply already includes this very request, so the tally must rise before
    // the caller subtracts it.
    ++statusRequests_;
    // "... server accepts handled requests\n A H R \n..."
    auto at = reply.find("requests\n");
    if (at == std::string::npos) return -1;
    // Skips the 9 characters of "requests" and its newline; from " 3 3 5" the third figure, 5, is
    // returned.
    std::istringstream figures(reply.substr(at + 9));
    long accepts = 0, handled = 0, requests = -1;
    figures >> accepts >> handled >> requests;
    return requests;
}

std::vector<std::string> NginxServer::AccessLog() const {
    // nginx logs a request only after its last byte went out, so a client can be done before the
    // line is written: wait (bounded) until every request nginx has counted is in the log.
    std::vector<std::string> lines;
    Eventually([&] {
        // The counter is read before the log, so a request that arrives in between can only add
        // lines, not make the log look short.
        long requests = RequestCount();
        lines = Lines(dir_ / "access.log");
        // With a count of 5 after 2 status requests, 3 lines are enough. A count of -1 ends the
        // wait at once, as there is nothing to compare with.
        return requests < 0 || static_cast<long>(lines.size()) >= requests - statusRequests_;
    }, std::chrono::seconds(5));
    // When the wait runs out, these are the lines of the last reading.
    return lines;
}

std::vector<std::string> NginxServer::RequestedUris() const {
    std::vector<std::string> uris;
    for (const auto& line : AccessLog()) {
        std::istringstream fields(line);
        std::string method, uri;
        // The URI is the second field: "GET /a.bin 206 bytes=0-99" gives "/a.bin".
        fields >> method >> uri;
        uris.push_back(uri);
    }
    return uris;
}

}  // namespace testsupport
