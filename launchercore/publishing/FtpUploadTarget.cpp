/*
 * Uploads a local file to an FTP server, or makes a folder there, with one fixed set of host,
 * port, credentials and TLS mode. Both operations check their input first and then open a new
 * session through Connect, so no connection is kept between calls. They report failure
 * differently: Upload throws, while EnsureRemoteDirectory turns every failure, exceptions
 * included, into false.
 */
#include "launchercore/publishing/FtpUploadTarget.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpPathUtil.h"
#include "launchercore/publishing/ftp/FtpUri.h"
#include "platform/UniqueFd.h"

namespace launchercore {
namespace {

// FTP commands are lines, so a line break inside a name would end the command early. The explicit
// length 3 keeps the NUL in the search set, which a plain literal would lose.
bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Compares ASCII letters without regard to case and resolves nothing: a host name and its numeric
// address count as different.
bool SameHost(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

FtpUploadTarget::FtpUploadTarget(std::string host, int port, std::string user, std::string password,
                                 FtpTlsMode tlsMode)
    : host_(std::move(host)), port_(port), user_(std::move(user)), password_(std::move(password)), tlsMode_(tlsMode) {}

FtpUploadTarget::~FtpUploadTarget() {
    // A plain memset on memory about to be freed may be optimised away; OPENSSL_cleanse is not.
    if (!password_.empty()) OPENSSL_cleanse(password_.data(), password_.size());
}

std::unique_ptr<FtpSession> FtpUploadTarget::Connect() const {
    auto session = std::make_unique<FtpSession>();
    session->SetHost(host_);
    session->SetPort(port_);
    session->SetTlsMode(tlsMode_);
    session->SetCredentials(FtpCredentials{user_, password_});
    session->Connect();
    return session;
}

void FtpUploadTarget::Upload(const std::filesystem::path& localFile, const std::string& remoteFolder) const {
    const std::string name = localFile.filename().string();
    if (name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(remoteFolder))
        throw ArgumentError("Upload: the local file name and the remote folder must be non-empty names without CR, "
                            "LF or NUL");
    // Opened first: a missing local file leaves the server untouched.
    platform::UniqueFd file(::open(localFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) ThrowIoError("cannot open the file to upload", localFile.string(), errno);

    std::unique_ptr<FtpSession> session = Connect();
    session->CreateDirectory(remoteFolder, true);
    auto stream = session->OpenWrite(FtpPathUtil::Join(remoteFolder, {name}), FtpTransferType::Binary);
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no error, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowIoError("cannot read the file to upload", localFile.string(), errno);
        // An empty file gets here on the first read, and the stream is closed without a write.
        if (n == 0) break;
        stream->Write({buffer, static_cast<size_t>(n)});
    }
    // The final reply decides: a 451 or 552 after the bytes fails the upload.
    stream->CloseWithReply();
}

bool FtpUploadTarget::EnsureRemoteDirectory(const std::string& address) const {
    try {
        FtpUri uri = FtpUri::Parse(address);
        if (uri.Scheme != "ftp") return false;
        std::string folder = FtpPathUtil::Normalise(uri.PathAndQuery);
        // The root has no folder to create, so it is refused before any connection is made.
        if (folder == "/") return false;
        // The credentials go only to this target's own server (a port left out means the
        // session's default, for the address as for the target).
        auto portOf = [this](int port) {
            // This session is never connected; it serves to work out the port. A port left out and
            // the same port written in full therefore compare as equal.
            FtpSession settings;
            settings.SetTlsMode(tlsMode_);
            settings.SetPort(port);
            return settings.Port();
        };
        if (!SameHost(uri.Host, host_) || portOf(uri.Port) != portOf(port_)) return false;

        std::unique_ptr<FtpSession> session = Connect();
        // One MKD goes out for the whole path; missing parent folders are not created one by one
        // here.
        FtpResponse reply = session->SendCommand("MKD " + folder);
        if (reply.Success()) return true;
        // 550 also answers a folder that already exists: it counts only when the folder is there.
        if (reply.Code == std::optional<std::string>("550")) return session->DirectoryExists(folder);
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace launchercore
