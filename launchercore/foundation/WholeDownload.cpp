/*
 * Runs one blocking libcurl transfer and passes the body to a write callback. Transfer sets up the
 * handle, policy, login and error handling; Bytes points it at a string, ToFile at the descriptor
 * of an AtomicFile. A failed transfer leaves by exception, so Bytes returns no partial body and
 * ToFile does not reach its commit.
 */
#include "launchercore/foundation/WholeDownload.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "launchercore/foundation/AtomicFile.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/TransferPolicy.h"
#include "platform/FileIo.h"

namespace launchercore::WholeDownload {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

using WriteFunction = size_t (*)(char*, size_t, size_t, void*);

void Transfer(const std::string& address, const Login& login, WriteFunction write, void* target) {
    TransferPolicy::GlobalInit();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) throw IoError("Cannot start a download");
    CURL* curl = handle.get();
    // libcurl writes its message here during the transfer, so the buffer must live as long as the
    // handle is used. Starting empty lets the throw below fall back to curl_easy_strerror.
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    TransferPolicy::Apply(curl, address);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    long timeout = DeploymentConfig::Current().TransferTimeoutSeconds;
    // A setting of 0 or less sets no total time limit here.
    if (timeout > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    if (login.Use) {
        // libcurl keeps credentials to the original host on redirects.
        curl_easy_setopt(curl, CURLOPT_USERNAME, login.UserName.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, login.Password.c_str());
        // As the resumable downloader: an FTP login goes over TLS whenever the server offers it.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    // The target reaches the callback as void*, so the pair must match: AppendToString needs a
    // std::string*, AppendToFd an int*.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, target);
    CURLcode result = curl_easy_perform(curl);
    if (auto refused = TransferPolicy::RefusedRedirect(curl, address, result))
        throw IoError("Download failed: " + *refused);
    if (result != CURLE_OK) {
        throw IoError("Download failed: " + TransferPolicy::Redact(address) + ": " +
                      (error[0] ? error : curl_easy_strerror(result)));
    }
}

size_t AppendToString(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t AppendToFd(char* data, size_t size, size_t count, void* target) {
    // Returning a count other than the one received makes libcurl abort, so a failed write, such
    // as on a full disk, ends the transfer with an error.
    return platform::WriteAll(*static_cast<int*>(target), data, size * count) ? size * count : 0;
}

}  // namespace

std::string Bytes(const std::string& address, const Login& login) {
    std::string body;
    Transfer(address, login, AppendToString, &body);
    return body;
}

void ToFile(const std::string& address, const std::filesystem::path& file, const Login& login) {
    AtomicFile out(file);
    int fd = out.Fd();
    Transfer(address, login, AppendToFd, &fd);
    // Set on the descriptor before the commit, so the file already has its final mode when it
    // appears under its name.
    if (::fchmod(fd, 0644) != 0) ThrowIoError("Cannot write", file.string(), errno);
    out.Commit(true);
}

}  // namespace launchercore::WholeDownload
