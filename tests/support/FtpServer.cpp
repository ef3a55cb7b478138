/*
 * Runs a pyftpdlib server in a Python process of its own and controls it from the test. The
 * constructor writes the script into a fresh directory; Launch then writes the settings as JSON,
 * starts the interpreter and waits for the file in which the script reports its port. From then on
 * the test steers the server by signals and follows it through its log. Restart launches again
 * with the same directory and port.
 */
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

#include "tests/support/Eventually.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace testsupport {
namespace {

// Arguments: a JSON file of settings. The password is read from the environment so it never
// shows in a process listing.
const char* const serverScript = R"(
import json, hashlib, logging, os, signal, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

config = json.load(open(sys.argv[1]))
authorizer = DummyAuthorizer()
authorizer.add_user(config["user"], os.environ["FTP_FIXTURE_PASSWORD"], config["root"], perm="elradfmwMT")
if config["anonymous"]:
    authorizer.add_anonymous(config["root"])
base = FTPHandler
if config["tls"]:
    from pyftpdlib.handlers import TLS_FTPHandler
    base = TLS_FTPHandler

HASHES = {"SHA-256": "sha256", "SHA-1": "sha1", "MD5": "md5"}

class Handler(base):
    proto_cmds = dict(base.proto_cmds)
    proto_cmds["HASH"] = dict(perm="r", auth=True, arg=True, help="Syntax: HASH <SP> file-name")

    def __init__(self, *args, **kwargs):
        base.__init__(self, *args, **kwargs)
        self._extra_feats = list(self._extra_feats) + ["HASH SHA-256*;SHA-1;MD5"]
        self._hash = "SHA-256"

    def ftp_OPTS(self, line):
        name, _, arg = line.partition(" ")
        if name.upper() != "HASH":
            return base.ftp_OPTS(self, line)
        if arg and arg.upper() not in HASHES:
            self.respond("501 Unknown algorithm.")
            return
        if arg:
            self._hash = arg.upper()
        self.respond("200 " + self._hash)

    def ftp_HASH(self, path):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as err:
            self.respond("550 %s." % err.strerror)
            return
        digest = hashlib.new(HASHES[self._hash], data).hexdigest()
        self.respond("213 %s 0-%d %s %s" % (self._hash, max(len(data) - 1, 0), digest, self.fs.fs2ftp(path)))

    def handle_timeout(self):
        if config["idle_end"] == "reply":
            return base.handle_timeout(self)
        if config["idle_end"] == "cut":
            self._ssl_established = False  # no close_notify: the connection just ends
        self.close()

    if config["implicit"]:
        def handle(self):
            self.secure_connection(self.ssl_context)
            base.handle(self)

handler = Handler
if config["bare_data_end"]:
    tls_dtp_handler = handler.dtp_handler
    class BareEndDTPHandler(tls_dtp_handler):
        def close(self):
            self._ssl_established = False  # no close_notify: the connection just ends
            tls_dtp_handler.close(self)
    handler.dtp_handler = BareEndDTPHandler
if config["tls"]:
    handler.certfile = config["cert"]
    handler.keyfile = config["key"]
    handler.tls_control_required = config["require_tls"]
    handler.tls_data_required = config["require_tls"]
handler.authorizer = authorizer
handler.permit_foreign_addresses = False
if config["masquerade"]:
    handler.masquerade_address = config["masquerade"]
logging.basicConfig(level=logging.DEBUG, format="%(message)s", stream=sys.stderr)
server = FTPServer((config["address"], config["port"]), handler)
port = server.socket.getsockname()[1]
if config["passive_ports"]:
    first, last = config["passive_ports"]
    handler.passive_ports = list(range(port + first, port + last + 1))
# Listening now: the port is told through a file, written whole before it appears.
with open(config["port_file"] + ".tmp", "w") as f:
    f.write(str(port))
os.replace(config["port_file"] + ".tmp", config["port_file"])
# SIGUSR1 ends every control connection as if it had stayed idle too long, in the configured way;
# the loop does it at its next turn, not inside the signal handler.
drops = []
signal.signal(signal.SIGUSR1, lambda *args: drops.append(True))
def drop_if_asked():
    if drops:
        drops.clear()
        for channel in list(server.ioloop.socket_map.values()):
            if isinstance(channel, Handler):
                channel.handle_timeout()
server.ioloop.call_every(0.05, drop_if_asked)
server.serve_forever(handle_exit=True)
)";

// Makes a JSON string, escaping only quotes and backslashes: a"b becomes "a\"b". The text must
// hold no control characters such as a newline, which JSON does not allow unescaped.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// These words must match the ones handle_timeout in the script compares with: "reply" keeps
// pyftpdlib's own handling, "cut" closes without a close_notify, and "close" just closes.
const char* IdleEndName(FtpIdleEnd end) {
    switch (end) {
    case FtpIdleEnd::Close: return "close";
    case FtpIdleEnd::Cut: return "cut";
    case FtpIdleEnd::Reply: break;
    }
    return "reply";
}

}  // namespace

FtpServer::FtpServer(FtpOptions options) : options_(std::move(options)) {
    dir_ = MakeServerDir("lc-ftp");
    WriteFile(dir_ / "server.py", serverScript);
    // If the start throws, the destructor does not run for this half-built object, so it cannot be
    // relied on to remove dir_. That is why the directory is handed to StartOrRemove along with
    // the start.
    StartOrRemove(dir_, [this] { Start(); });
}

void FtpServer::Start() {
    // The server binds a port of its own choosing and reports it. A port picked here and bound
    // later by the (slowly starting) interpreter could meanwhile go to a data socket of another
    // test, whose connections would then meet the wrong peer.
    port_ = 0;
    // With port 0 in the settings the system picks a free port; Launch stores the reported one in
    // port_.
    Launch();
}

// Unlike Start, this leaves port_ alone, so the new process listens where the old one did and
// BaseUrl stays the same. SIGKILL gives the old server no chance to send its clients a last reply.
void FtpServer::Restart() {
    ::kill(pid_, SIGKILL);
    StopServerProcess(pid_);
    // Should Launch throw, pid_ must not still name the ended process, whose number the system may
    // hand to another.
    pid_ = -1;
    Launch();
}

// Uses port_ both ways: its value goes into the settings as the port to bind, 0 for a free one,
// and the port the server reports comes back into it.
void FtpServer::Launch() {
    const TestCa& ca = TestCa::Instance();
    std::string root = std::filesystem::absolute(options_.Root).string();
    std::string script = (dir_ / "server.py").string(), log = (dir_ / "server.log").string();
    std::string config = (dir_ / "config.json").string();
    // Certificate and key fall back to the test CA's separately, so a test that sets one must also
    // set the key or certificate that belongs to it.
    std::string cert = (options_.CertFile.empty() ? ca.CertFile() : options_.CertFile).string();
    std::string key = (options_.KeyFile.empty() ? ca.KeyFile() : options_.KeyFile).string();
    std::filesystem::path portFile = dir_ / "port";
    // A port file left by the previous launch could be taken for the new server's report before
    // that server listens.
    std::filesystem::remove(portFile);
    // These are offsets that the script adds to the control port: with port 40000, passive
    // connections use 40001 to 40020. With null the script sets no range.
    std::string passive = options_.PassivePortRange ? "[1, 20]" : "null";  // above the control port
    // The names must match those the script looks up, as a missing one raises KeyError there and
    // can end it before it reports a port. An empty masquerade counts as false in Python and sets
    // nothing. ImplicitTls needs Tls as well, since the script calls a method that only the TLS
    // handler has.
    WriteFile(dir_ / "config.json",
              "{\"port\": " + std::to_string(port_) + ", \"root\": " + Quote(root) + ", \"user\": " +
                  Quote(options_.User) + ", \"anonymous\": " + (options_.AllowAnonymous ? "true" : "false") +
                  ", \"tls\": " + (options_.Tls ? "true" : "false") +
                  ", \"require_tls\": " + (options_.RequireTls ? "true" : "false") +
                  ", \"implicit\": " + (options_.ImplicitTls ? "true" : "false") +
                  ", \"bare_data_end\": " + (options_.BareDataEnd ? "true" : "false") + ", \"cert\": " + Quote(cert) +
                  ", \"key\": " + Quote(key) + ", \"address\": " + Quote(options_.Address) +
                  ", \"masquerade\": " + Quote(options_.MasqueradeAddress) + ", \"passive_ports\": " + passive +
                  ", \"idle_end\": " +
                  Quote(IdleEndName(options_.IdleEnd)) + ", \"port_file\": " + Quote(portFile.string()) + "}");
    // The password travels in the environment and stays out of config.json as well as the
    // arguments.
    pid_ = SpawnServer({"/usr/bin/python3", script, config}, {"FTP_FIXTURE_PASSWORD=" + options_.Password}, log);
    // The script writes the port file after its socket is bound, so clients can connect once this
    // returns.
    port_ = WaitForPortFile(pid_, portFile, "the FTP server", log);
}

// The process is stopped before its directory goes, since its script, settings and log are there.
// The error code keeps a failed removal from throwing out of the destructor.
FtpServer::~FtpServer() {
    StopServerProcess(pid_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string FtpServer::BaseUrl() const {
    std::string host = options_.Address.find(':') != std::string::npos ? "[" + options_.Address + "]" : options_.Address;
    return "ftp://" + host + ":" + std::to_string(port_) + "/";
}

// Returns before the connections end: the script's signal handler only notes the request, and its
// loop looks for one every 0.05 seconds. How they end follows the IdleEnd option.
void FtpServer::DropSessions() { ::kill(pid_, SIGUSR1); }

// The count is a total over the whole log, not since the call: a test that has already seen one
// session close must ask for 2 to wait for the next.
void FtpServer::WaitForClosedSessions(int count) const {
    auto closed = [this] {
        const std::string log = Log();
        int found = 0;
        for (size_t at = log.find("FTP session closed"); at != std::string::npos; at = log.find("FTP session closed", at + 1))
            ++found;
        return found;
    };
    // Each poll reads the log afresh. On time-out the exception carries the log, to show what the
    // server did instead.
    if (!Eventually([&] { return closed() >= count; }, std::chrono::seconds(20)))
        throw std::runtime_error("the FTP server did not close the session:\n" + Log());
}

// A log that cannot be read counts as empty, so WaitForClosedSessions keeps polling instead of
// failing at once.
std::string FtpServer::Log() const {
    try {
        return ReadFile(dir_ / "server.log");
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace testsupport
