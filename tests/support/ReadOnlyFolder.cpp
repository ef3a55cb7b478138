/*
 * Blocks changes to a folder or file for an object's lifetime: constructors apply the restriction,
 * destructors lift it, and the inode's immutable flag covers root, whom permission bits do not
 * bind.
 */
#include "tests/support/ReadOnlyFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport {
namespace {

// A read-only descriptor is enough for the flag ioctls, and O_NONBLOCK keeps a FIFO from blocking
// the open.
int OpenForFlags(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

void SetImmutable(const std::filesystem::path& path, bool on) {
    int fd = OpenForFlags(path);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        // Changes one bit of the flags just read, so the inode's other attributes survive.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder)
    : folder_(std::move(folder)), mode_(std::filesystem::status(folder_).permissions()) {
    std::filesystem::permissions(folder_, std::filesystem::perms(0555));
    // After the chmod, because an immutable inode refuses mode changes; the destructor undoes the
    // two in reverse.
    if (::geteuid() == 0) SetImmutable(folder_, true);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (::geteuid() == 0) SetImmutable(folder_, false);
    std::error_code ignored;
    std::filesystem::permissions(folder_, mode_, ignored);
}

bool ReadOnlyFolder::Effective() const {
    // Tries a real create, since root passes mode checks whatever the bits say.
    const std::filesystem::path probe = folder_ / ".read-only-probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

ImmutableFile::ImmutableFile(std::filesystem::path file) : file_(std::move(file)) { SetImmutable(file_, true); }

ImmutableFile::~ImmutableFile() { SetImmutable(file_, false); }

bool ImmutableFile::Effective() const {
    int fd = OpenForFlags(file_);
    int flags = 0;
    const bool immutable = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
    if (fd >= 0) ::close(fd);
    return immutable;
}

}  // namespace testsupport
