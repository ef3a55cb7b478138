#include "launchercore/foundation/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "launchercore/foundation/Errors.h"

namespace launchercore {

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int UniqueFd::Close() {
    int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
}

std::filesystem::path WithoutTrailingSeparator(const std::filesystem::path& folder) {
    return folder.has_filename() || !folder.has_relative_path() ? folder : folder.parent_path();
}

AtomicFile::AtomicFile(const std::filesystem::path& finalPath) : final_(finalPath) {
    std::filesystem::path folder = finalPath.parent_path();
    if (folder.empty()) folder = ".";
    temp_ = (folder / ("." + finalPath.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) ThrowIoError("Cannot create a file in the folder of", finalPath.string(), errno);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFile::Write(const char* data, size_t size) {
    if (!WriteAll(fd_, data, size)) ThrowIoError("Cannot write", final_.string(), errno);
}

void AtomicFile::Commit(bool replace) {
    bool flushed = ::fsync(fd_) == 0;
    int error = errno;
    if (::close(fd_) != 0 && flushed) {
        flushed = false;
        error = errno;
    }
    fd_ = -1;
    if (!flushed) ThrowIoError("Cannot write", final_.string(), error);
    int result = replace ? ::rename(temp_.c_str(), final_.c_str())
                         : ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
    bool linked = false;
    if (result != 0 && !replace && errno == EINVAL) {
        // A file system without the no-replace flag: link refuses an existing target as well.
        result = ::link(temp_.c_str(), final_.c_str());
        linked = result == 0;
    }
    if (result != 0) ThrowIoError("Cannot write", final_.string(), errno);
    if (linked) ::unlink(temp_.c_str());
    committed_ = true;
}

}  // namespace launchercore
