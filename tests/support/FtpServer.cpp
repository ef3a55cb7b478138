#include "tests/support/FtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/NginxServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace testsupport {
namespace {

// Arguments: port root user password anonymous(0/1) tls(0/1) require-tls(0/1) cert key.
// The password is read from the environment so it never shows in a process listing.
const char* const serverScript = R"(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

port, root, user = int(sys.argv[1]), sys.argv[2], sys.argv[3]
anonymous, tls, require_tls = sys.argv[4] == "1", sys.argv[5] == "1", sys.argv[6] == "1"
authorizer = DummyAuthorizer()
authorizer.add_user(user, os.environ["FTP_FIXTURE_PASSWORD"], root, perm="elradfmwMT")
if anonymous:
    authorizer.add_anonymous(root)
handler = FTPHandler
if tls:
    from pyftpdlib.handlers import TLS_FTPHandler
    handler = TLS_FTPHandler
    handler.certfile = sys.argv[7]
    handler.keyfile = sys.argv[8]
    handler.tls_control_required = require_tls
    handler.tls_data_required = require_tls
handler.authorizer = authorizer
handler.passive_ports = None
logging.basicConfig(level=logging.DEBUG, format="%(message)s", stream=sys.stderr)
server = FTPServer(("127.0.0.1", port), handler)
server.serve_forever(handle_exit=True)
)";

}  // namespace

FtpServer::FtpServer(FtpOptions options) : options_(std::move(options)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lc-ftp-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    WriteFile(dir_ / "server.py", serverScript);
    StartWithRetries([this] { Start(); });
}

void FtpServer::Start() {
    port_ = FreeLoopbackPort();
    const TestCa& ca = TestCa::Instance();
    std::string port = std::to_string(port_), root = std::filesystem::absolute(options_.Root).string();
    std::string script = (dir_ / "server.py").string(), log = (dir_ / "server.log").string();
    std::string cert = ca.CertFile().string(), key = ca.KeyFile().string();
    std::string passwordVariable = "FTP_FIXTURE_PASSWORD=" + options_.Password;
    char* environment[] = {passwordVariable.data(), nullptr};
    pid_t child = ::fork();
    if (child == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execle("/usr/bin/python3", "python3", script.c_str(), port.c_str(), root.c_str(), options_.User.c_str(),
                options_.AllowAnonymous ? "1" : "0", options_.Tls ? "1" : "0", options_.RequireTls ? "1" : "0",
                cert.c_str(), key.c_str(), static_cast<char*>(nullptr), environment);
        ::_exit(127);
    }
    if (child < 0) throw std::runtime_error("fork failed");
    pid_ = child;
    WaitUntilListening(pid_, port_, "the FTP server", log);
}

FtpServer::~FtpServer() {
    StopServerProcess(pid_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string FtpServer::BaseUrl() const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string FtpServer::Log() const {
    try {
        return ReadFile(dir_ / "server.log");
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace testsupport
