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
    ~PatchRunLock();
    PatchRunLock(const PatchRunLock&) = delete;
    PatchRunLock& operator=(const PatchRunLock&) = delete;

private:
    std::unique_lock<std::mutex> processLock_;
    int fd_ = -1;
};

}  // namespace launchercore
