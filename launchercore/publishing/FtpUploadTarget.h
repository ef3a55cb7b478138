#pragma once
// A publishing destination on an FTP server: uploads one local file into a remote folder
// (creating the folder and its missing parents first) and can create a folder given by its
// ftp:// address. Logs in over explicit TLS unless plain FTP is configured, trusting the
// certificates the process's transfer policy trusts (platform/TransferPolicy.h).
#include <filesystem>
#include <string>

#include "launchercore/publishing/ftp/FtpSession.h"

namespace launchercore {

class FtpUploadTarget {
public:
    // Port 0 lets the session choose its default port.
    FtpUploadTarget(std::string host, int port, std::string user, std::string password,
                    FtpTlsMode tlsMode = FtpTlsMode::Explicit);
    ~FtpUploadTarget();
    FtpUploadTarget(const FtpUploadTarget&) = delete;
    FtpUploadTarget& operator=(const FtpUploadTarget&) = delete;

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    FtpTlsMode TlsMode() const { return tlsMode_; }

    // Stores the local file as <remoteFolder>/<its file name>. The local file is opened before
    // the server is contacted; the upload counts only when the server confirms the transfer.
    // Every failure passes to the caller (ArgumentError for a name with CR, LF or NUL).
    void Upload(const std::filesystem::path& localFile, const std::string& remoteFolder) const;
    // Creates the folder an ftp:// address names, logging in only when the address names this
    // target's host and port. True when the folder was created or (after a 550) exists now;
    // false for every failure. Never raises.
    bool EnsureRemoteDirectory(const std::string& address) const;

private:
    std::unique_ptr<FtpSession> Connect() const;

    std::string host_;
    int port_;
    std::string user_;
    std::string password_;  // secret: passed only to the login
    FtpTlsMode tlsMode_;
};

}  // namespace launchercore
