/*
 * Runs a real vsftpd for the tests in a scratch folder of its own, which holds the config, the
 * logs and an empty directory. Construction makes that folder, then Start picks a port, writes the
 * config, spawns the server and waits until it listens. DropSessions finds the session processes
 * through /proc and kills them, while the listening process itself is left alone. The destructor
 * stops the server before it deletes the folder.
 */
#include "tests/support/VsftpdServer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace testsupport {

VsftpdServer::VsftpdServer(std::filesystem::path root, VsftpdTls tls)
    : root_(std::filesystem::absolute(root)), tls_(tls) {
    dir_ = MakeServerDir("lc-vsftpd");
    std::filesystem::create_directories(dir_ / "empty");
    // A destructor does not run for an object whose constructor throws, so a failed Start cannot
    // leave the removal of dir_ to it.
    StartOrRemove(dir_, [this] { Start(); });
}

void VsftpdServer::Start() {
    port_ = FreeLoopbackPort();
    const TestCa& ca = TestCa::Instance();
    std::string config = (dir_ / "vsftpd.conf").string(), log = (dir_ / "vsftpd.log").string();
    // Runs as the user who starts it (no chroot, no privilege separation): fine for a test
    // fixture on loopback that serves a scratch folder.
    WriteFile(dir_ / "vsftpd.conf",
              "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
                  "\nbackground=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                  "anonymous_enable=YES\nno_anon_password=NO\nanon_root=" + root_.string() +
                  "\nlocal_enable=NO\nls_recurse_enable=YES\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                  "anon_other_write_enable=YES\nanon_umask=022\nsecure_chroot_dir=" + (dir_ / "empty").string() +
                  "\npasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\nconnect_from_port_20=NO\n"
                  "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n" +
                  (tls_ == VsftpdTls::Implicit ? "implicit_ssl=YES\n" : "") +
                  "require_ssl_reuse=YES\nstrict_ssl_read_eof=YES\nstrict_ssl_write_shutdown=YES\n"
                  "ssl_tlsv1=NO\nssl_sslv2=NO\nssl_sslv3=NO\n"
                  "rsa_cert_file=" + ca.CertFile().string() + "\nrsa_private_key_file=" + ca.KeyFile().string() +
                  "\nxferlog_enable=YES\nvsftpd_log_file=" + log + "\ndual_log_enable=YES\nxferlog_file=" + log +
                  ".xfer\nlog_ftp_protocol=YES\ndebug_ssl=YES\n");
    pid_ = SpawnServer({"/usr/sbin/vsftpd", config}, {}, log);
    WaitUntilListening(pid_, port_, "vsftpd", log);
}

VsftpdServer::~VsftpdServer() {
    StopServerProcess(pid_);
    // With ec a failed removal is reported there instead of thrown, and a throw out of a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

namespace {

// The processes `pid` started, and theirs.
std::vector<pid_t> Descendants(pid_t pid) {
    // Each child is followed by its own descendants: if 10 started 11 and 12, and 11 started 13,
    // the result for 10 is 11, 13, 12. A process that has gone has no children file to read and
    // adds nothing.
    std::vector<pid_t> found;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;) {
        found.push_back(child);
        for (pid_t below : Descendants(child)) found.push_back(below);
    }
    return found;
}

// Gone, or dead and waiting for its parent.
bool Ended(pid_t pid) {
    // Read line-wise: a process reaped while its stat file is read ends the read (ESRCH) rather
    // than throwing from a stream iterator.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The process name stands in parentheses and may contain ')' itself, so the last one counts:
    // "42 (vsftpd) Z 1" matches ") Z". An empty line, from a process already gone, gives npos and
    // counts as ended.
    auto state = text.rfind(')');
    return state == std::string::npos || text.compare(state, 3, ") Z") == 0 || text.compare(state, 3, ") X") == 0;
}

}  // namespace

void VsftpdServer::DropSessions() {
    // The list is complete before the first kill, because the children of a killed process get a
    // new parent and would no longer be found below pid_.
    const std::vector<pid_t> sessions = Descendants(pid_);
    for (pid_t session : sessions) ::kill(session, SIGKILL);
    for (pid_t session : sessions) Eventually([&] { return Ended(session); });
}

std::string VsftpdServer::Log() const {
    try {
        return ReadFile(dir_ / "vsftpd.log");
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace testsupport
