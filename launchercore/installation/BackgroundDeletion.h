#pragma once
// Deletes folders a finished patch no longer needs (its discarded backup, its download folder)
// on a thread of its own, so the patch run does not wait for the file system to free them. The
// patch run only renames such a folder into a trash folder (PatchFileOps::MoveFolderInto) and
// hands the trash here; what an interruption leaves in the trash is found by the next clean-up.
// Deleting is best effort: whatever cannot be deleted stays in the trash for the next clean-up.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace launchercore {

class BackgroundDeletion {
public:
    BackgroundDeletion() = default;
    BackgroundDeletion(const BackgroundDeletion&) = delete;
    BackgroundDeletion& operator=(const BackgroundDeletion&) = delete;
    // Waits for the deletion in progress.
    ~BackgroundDeletion();

    // Deletes `trash` with everything in it on the background thread; also what is moved into it
    // while an earlier deletion of it runs.
    void Delete(const std::filesystem::path& trash);
    // Waits until every folder handed over so far is deleted as far as it can be.
    void Wait();

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<std::filesystem::path> pending_;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace launchercore
