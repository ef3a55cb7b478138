#include "launchercore/publishing/PublishFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "launchercore/foundation/Errors.h"

namespace launchercore::PublishFiles {
namespace {

namespace fs = std::filesystem;

fs::path WithoutTrailingSeparator(const fs::path& folder) {
    return folder.has_filename() ? folder : folder.parent_path();
}

void RequireFolder(const fs::path& folder) {
    if (!fs::is_directory(folder)) throw DirectoryNotFoundError("Folder not found: " + folder.string());
}

void WriteAll(int fd, std::string_view bytes, const fs::path& file) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowIoError("Cannot write", file.string(), errno);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

std::vector<std::string> ListRelativeFiles(const fs::path& folder) {
    RequireFolder(folder);
    const fs::path base = WithoutTrailingSeparator(folder);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(base).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) ThrowIoError("Cannot open", file.string(), errno);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw IoError("Cannot read: " + file.string());
    return bytes.str();
}

void Append(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ThrowIoError("Cannot open for appending", file.string(), errno);
    try {
        WriteAll(fd, bytes, file);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) ThrowIoError("Cannot write", file.string(), errno);
}

void WriteReplacing(const fs::path& file, std::string_view bytes) {
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) ThrowIoError("Cannot create", temp, errno);
    try {
        WriteAll(fd, bytes, temp);
        if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) ThrowIoError("Cannot write", temp, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        ThrowIoError("Cannot replace", file.string(), error);
    }
}

bool EnsureDirectory(const fs::path& folder, const InstallConfig&) {
    std::error_code ec;
    fs::create_directories(WithoutTrailingSeparator(folder), ec);
    return !ec;
}

bool IsDirectoryEmpty(const fs::path& folder) {
    RequireFolder(folder);
    return fs::is_empty(folder);
}

void CopyDirectory(const fs::path& source, const fs::path& target, const InstallConfig& config) {
    for (const std::string& rel : ListRelativeFiles(source)) {
        EnsureDirectory((target / rel).parent_path(), config);
        fs::copy_file(source / rel, target / rel);
    }
}

void ClearDirectory(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

void CreateFileIfMissing(const fs::path& file) {
    if (!fs::exists(file)) Append(file, {});
}

std::vector<fs::path> ListSubfolders(const fs::path& folder) {
    RequireFolder(folder);
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
    return folders;
}

}  // namespace launchercore::PublishFiles
