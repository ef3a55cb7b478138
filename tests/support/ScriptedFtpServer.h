#pragma once
// An in-process FTP server on 127.0.0.1 that plays a script per control connection, for what
// no real server does on demand: stale data, refused commands, a reply cut in half, silence.
// Each accepted control connection runs the script on a thread of its own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace testsupport {

class ScriptedFtpConnection {
public:
    explicit ScriptedFtpConnection(int fd) : fd_(fd) {}

    // Sends the text as it is (add "\r\n" yourself) or one line with its line end.
    void Send(const std::string& raw);
    void Reply(const std::string& line) { Send(line + "\r\n"); }
    // The next command line (without CR LF); nothing when the client closed or after 20 s.
    std::optional<std::string> ReadLine();
    // Greets and answers USER, PASS (230) and FEAT (the given feature lines), then returns.
    void Login(const std::vector<std::string>& features = {});
    // Closes the control connection.
    void Close();
    // Ends the server's side of the control connection (the client reads its end) and goes on reading.
    void EndSending();
    // Resets the control connection (RST): the client's next read or write fails.
    void Reset();

    // Passive data: a listener on 127.0.0.1; returns its port.
    int ListenForData();
    void AcceptData();
    // Active data: connects to the client's address, optionally from another loopback source.
    void ConnectData(const std::string& address, int port, const std::string& source = "127.0.0.1");
    void SendData(const std::string& bytes);
    std::string ReceiveData();
    void CloseData();

private:
    platform::UniqueFd fd_;
    platform::UniqueFd listenFd_;
    platform::UniqueFd dataFd_;
    std::string pending_;
};

class ScriptedFtpServer {
public:
    using Script = std::function<void(ScriptedFtpConnection&)>;
    explicit ScriptedFtpServer(Script script);
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    uint16_t Port() const { return port_; }
    int Connections() const { return connections_; }
    // Every command line received on any connection, in order.
    std::vector<std::string> Commands() const;
    void Record(const std::string& command);

private:
    Script script_;
    platform::UniqueFd listenFd_;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<std::string> commands_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace testsupport
