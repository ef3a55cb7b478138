#pragma once
// Serializes patch runs on one root folder: both editions share the root's download and
// backup folders, and each run's clean-up deletes them. Holds a process-wide lock per root and
// an advisory lock on a file in the root, so neither a second engine in this process nor a
// second launcher process patches the same tree at the same time. Waits for the holder.
#include <filesystem>
#include <mutex>
#include <string_view>

namespace launchercore {

class PatchRunLock {
public:
    static constexpr std::string_view LockFileName = ".patch.lock";

    // Blocks until both locks are held. Throws IoError when the lock file cannot be opened.
    explicit PatchRunLock(const std::filesystem::path& root);
    // Takes both locks only when no one holds either; OwnsLock tells whether it did.
    PatchRunLock(const std::filesystem::path& root, std::try_to_lock_t);
    ~PatchRunLock();
    PatchRunLock(const PatchRunLock&) = delete;
    PatchRunLock& operator=(const PatchRunLock&) = delete;

    bool OwnsLock() const { return fd_ >= 0; }

private:
    // Opens the lock file and takes its lock (waiting or not); false when another holds it.
    bool LockFile(const std::filesystem::path& root, bool wait);

    std::unique_lock<std::mutex> processLock_;
    int fd_ = -1;
};

}  // namespace launchercore
