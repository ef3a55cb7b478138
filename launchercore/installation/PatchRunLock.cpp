#include "launchercore/installation/PatchRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

// One mutex per root folder for the life of the process; entries are never removed, so a
// reference stays valid after the table's lock is released.
std::mutex& RootMutex(const fs::path& root) {
    static std::mutex tableLock;
    static std::map<fs::path, std::unique_ptr<std::mutex>> table;
    std::error_code error;
    fs::path key = fs::weakly_canonical(root, error);
    if (error) key = fs::absolute(root).lexically_normal();
    std::lock_guard<std::mutex> guard(tableLock);
    auto& entry = table[key];
    if (!entry) entry = std::make_unique<std::mutex>();
    return *entry;
}

}  // namespace

PatchRunLock::PatchRunLock(const fs::path& root) : processLock_(RootMutex(root)) { LockFile(root, true); }

PatchRunLock::PatchRunLock(const fs::path& root, std::try_to_lock_t) : processLock_(RootMutex(root), std::try_to_lock) {
    if (processLock_.owns_lock() && !LockFile(root, false)) processLock_.unlock();
}

bool PatchRunLock::LockFile(const fs::path& root, bool wait) {
    fs::path file = root / LockFileName;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) ThrowIoError("cannot open the patch lock file", file.string(), errno);
    while (::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK && !wait) return false;
        ThrowIoError("cannot lock the patch lock file", file.string(), error);
    }
    return true;
}

PatchRunLock::~PatchRunLock() {
    // Closing the descriptor releases the advisory lock; the file stays for the next run.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace launchercore
