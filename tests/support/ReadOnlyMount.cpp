/*
 * Holds a read-only bind mount of a folder over itself, recording in reason_ which mount step
 * failed, if one did.
 */
#include "tests/support/ReadOnlyMount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

ReadOnlyMount::ReadOnlyMount(std::filesystem::path folder) : folder_(std::move(folder)) {
    const char* path = folder_.c_str();
    if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
        reason_ = "cannot bind-mount " + folder_.string() + ": " + std::strerror(errno) +
                  "; the test needs root outside a container that forbids mounts";
        return;
    }
    // A plain bind ignores MS_RDONLY, so it takes a remount to make it read-only.
    if (::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // Built before the unmount, which could overwrite errno.
        reason_ = "cannot make the bind mount of " + folder_.string() + " read-only: " + std::strerror(errno);
        ::umount2(path, MNT_DETACH);
        return;
    }
    mounted_ = true;
}

ReadOnlyMount::~ReadOnlyMount() {
    // Detached, so that a file still open below it does not keep it mounted.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
