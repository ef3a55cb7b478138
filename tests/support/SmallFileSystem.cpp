/*
 * Mounts a size-limited tmpfs in the constructor and detaches it in the destructor. A failed mount
 * does not throw: it leaves mounted_ false and fills reason_, and the destructor then unmounts
 * nothing.
 */
#include "tests/support/SmallFileSystem.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

SmallFileSystem::SmallFileSystem(std::filesystem::path folder, uint64_t bytes) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        mounted_ = true;
    } else {
        reason_ = "cannot mount a small file system (tmpfs) on " + folder_.string() + ": " + std::strerror(errno) +
                  "; the test needs root outside a container that forbids mounts";
    }
}

SmallFileSystem::~SmallFileSystem() {
    // Detached, so that a file still open (a program the test started) does not keep it mounted.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

uint64_t SmallFileSystem::FreeBytes() const {
    struct statvfs disk {};
    if (::statvfs(folder_.c_str(), &disk) != 0) return 0;
    // Blocks are counted in units of f_frsize, so 256 free blocks of 4096 bytes give 1048576. A
    // failed query also answers 0, the same as a full disk.
    return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
}

}  // namespace testsupport
