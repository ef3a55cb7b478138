/*
 * Plays a test's script against each FTP client that connects. An acceptor thread polls the
 * listening socket and starts a thread per control connection, which runs the script with a
 * connection object holding the control, data-listener and data sockets. Lines the script reads go
 * into the server's command list under lock_, found through a thread-local pointer. Waits for the
 * client are bounded at 20 seconds, so a silent client cannot hang a script forever.
 */
#include "tests/support/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {
namespace {

// Lets ReadLine reach the server, which the connection object holds no pointer to. It is set only
// on script threads; a line read on another thread is returned but not recorded.
thread_local ScriptedFtpServer* currentServer = nullptr;

sockaddr_in Loopback(const std::string& address, int port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &in.sin_addr);
    return in;
}

// Binds port 0 so that the kernel picks a free port, then reads the choice back with getsockname.
platform::UniqueFd ListenOnLoopback(uint16_t& port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in = Loopback("127.0.0.1", 0);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(fd.Get(), 8) != 0)
        throw std::runtime_error("scripted FTP server cannot listen");
    socklen_t length = sizeof in;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&in), &length);
    port = ntohs(in.sin_port);
    return fd;
}

bool WaitReadable(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    // A hang-up or socket error also counts as readable; the recv that follows then reports it.
    return ::poll(&entry, 1, ms) > 0;
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error instead of a SIGPIPE that would end the test program.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

void ScriptedFtpConnection::Send(const std::string& raw) { SendAll(fd_.Get(), raw); }

std::optional<std::string> ScriptedFtpConnection::ReadLine() {
    for (;;) {
        // Bytes past the line end stay in pending_ for the next call: "USER a\r\nPASS b\r\n" has
        // its end at 6, so 8 bytes are erased and "PASS b\r\n" remains.
        size_t end = pending_.find("\r\n");
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 2);
            if (currentServer) currentServer->Record(line);
            return line;
        }
        // The 20 seconds start anew with each chunk received; they do not limit the whole line.
        if (fd_.Get() < 0 || !WaitReadable(fd_.Get(), 20000)) return std::nullopt;
        char buffer[4096];
        ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

void ScriptedFtpConnection::Login(const std::vector<std::string>& features) {
    Reply("220 scripted server ready");
    while (auto line = ReadLine()) {
        if (line->rfind("USER", 0) == 0) {
            Reply("331 password please");
        } else if (line->rfind("PASS", 0) == 0) {
            Reply("230 logged in");
        } else if (*line == "FEAT") {
            if (features.empty()) {
                Reply("211 no features");
            } else {
                // "211-" opens a multi-line reply and "211 " closes it: the single feature MLST is
                // sent as "211-Features:\r\n MLST\r\n211 End\r\n".
                std::string text = "211-Features:\r\n";
                for (auto& feature : features) text += " " + feature + "\r\n";
                Send(text + "211 End\r\n");
            }
            return;
        } else {
            Reply("502 not scripted");
        }
    }
}

void ScriptedFtpConnection::Close() { fd_.Close(); }

void ScriptedFtpConnection::EndSending() { ::shutdown(fd_.Get(), SHUT_WR); }

void ScriptedFtpConnection::Reset() {
    // Lingering for zero seconds makes the close drop unsent data and send RST instead of the
    // usual FIN.
    linger now{1, 0};
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    fd_.Close();
}

int ScriptedFtpConnection::ListenForData() {
    uint16_t port = 0;
    listenFd_ = ListenOnLoopback(port);
    return port;
}

// Needs ListenForData first. The client may connect before this call, as the listen queue holds
// the connection until it is accepted.
void ScriptedFtpConnection::AcceptData() {
    if (!WaitReadable(listenFd_.Get(), 20000)) throw std::runtime_error("no data connection came");
    dataFd_ = platform::UniqueFd(::accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

void ScriptedFtpConnection::ConnectData(const std::string& address, int port, const std::string& source) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from = Loopback(source, 0);
    ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to = Loopback(address, port);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("scripted server cannot connect to the client");
    dataFd_ = std::move(fd);
}

void ScriptedFtpConnection::SendData(const std::string& bytes) { SendAll(dataFd_.Get(), bytes); }

std::string ScriptedFtpConnection::ReceiveData() {
    std::string bytes;
    char buffer[4096];
    // Ends at the client's close, an error or 20 seconds of silence, and returns what had arrived
    // by then.
    while (WaitReadable(dataFd_.Get(), 20000)) {
        ssize_t n = ::recv(dataFd_.Get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

void ScriptedFtpConnection::CloseData() { dataFd_.Close(); }

ScriptedFtpServer::ScriptedFtpServer(Script script) : script_(std::move(script)) {
    listenFd_ = ListenOnLoopback(port_);
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            // The short wait lets the loop notice stopping_ about every 50 ms; a bare accept would
            // block until a client came.
            if (!WaitReadable(listenFd_.Get(), 50)) continue;
            int fd = ::accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            std::lock_guard guard(lock_);
            threads_.emplace_back([this, fd] {
                currentServer = this;
                ScriptedFtpConnection connection(fd);
                try {
                    script_(connection);
                } catch (const std::exception&) {
                    // the client went away in the middle of the script
                }
            });
        }
    });
}

// The acceptor is joined first, so no script thread can be added after the swap. The script
// threads are joined without lock_, because a running script may still need it in Record.
ScriptedFtpServer::~ScriptedFtpServer() {
    stopping_ = true;
    acceptor_.join();
    listenFd_.Close();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(lock_);
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
}

std::vector<std::string> ScriptedFtpServer::Commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

void ScriptedFtpServer::Record(const std::string& command) {
    std::lock_guard guard(lock_);
    commands_.push_back(command);
}

}  // namespace testsupport
