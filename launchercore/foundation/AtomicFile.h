#pragma once
// Small file helpers of the foundation.
//
// AtomicFile: a file that takes the place of another only when complete: written under a unique temporary
// name in the folder of its final path, flushed, then renamed over it. Dropped without Commit,
// the temporary file is removed and the final path is untouched.
#include <filesystem>
#include <string>

namespace launchercore {

class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& finalPath);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int Fd() const { return fd_; }
    // Writes all bytes; raises IoError on failure.
    void Write(const char* data, size_t size);
    // Flushes and renames into place. With `replace` false an existing final path stays and the
    // commit raises IoError.
    void Commit(bool replace);

private:
    std::filesystem::path final_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Writes all bytes to a descriptor (retrying short writes); false on an error, errno kept.
bool WriteAll(int fd, const char* data, size_t size);

// Owns a file descriptor and closes it when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return fd_; }
    int Close();

private:
    int fd_;
};

// "dir/" and "dir" name the same folder; this gives the form without the separator, so that
// paths made relative to it do not differ.
std::filesystem::path WithoutTrailingSeparator(const std::filesystem::path& folder);

}  // namespace launchercore
