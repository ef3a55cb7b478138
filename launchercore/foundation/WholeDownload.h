#pragma once
// One whole transfer of an address with libcurl under the transfer policy, into memory or into a
// file that appears only when complete. Resumable downloads with progress are the installation's
// ResumableDownloader. Failures (an HTTP status of 400 or above included) raise IoError.
#include <filesystem>
#include <string>

namespace launchercore::WholeDownload {

// The server's user name and password are sent only when `use` is set.
struct Login {
    bool Use = false;
    const std::string& UserName;
    const std::string& Password;
};

// The body's bytes as they came.
std::string Bytes(const std::string& address, const Login& login);

// The body into `file` (mode 0644), replacing it only once complete.
void ToFile(const std::string& address, const std::filesystem::path& file, const Login& login);

}  // namespace launchercore::WholeDownload
