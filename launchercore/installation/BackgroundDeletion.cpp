/*
 * Runs a worker thread that starts on demand and ends once no folder is pending. Delete, Wait and
 * Work share the pending set and the running flag under one mutex.
 */
#include "launchercore/installation/BackgroundDeletion.h"

#include <system_error>

#include "launchercore/foundation/FileSystemUtil.h"

namespace launchercore {

namespace fs = std::filesystem;

BackgroundDeletion::~BackgroundDeletion() {
    Wait();
    if (thread_.joinable()) thread_.join();
}

void BackgroundDeletion::Delete(const fs::path& trash) {
    std::lock_guard lock(mutex_);
    pending_.insert(trash);
    if (running_) return;
    // A thread that found nothing left has ended or is about to.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this] { Work(); });
}

void BackgroundDeletion::Wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
}

void BackgroundDeletion::Work() {
    for (;;) {
        fs::path trash;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                // Cleared under the lock that found the set empty: a concurrent Delete either gets
                // its folder in before this check or sees the flag down and starts a new thread.
                running_ = false;
                idle_.notify_all();
                return;
            }
            trash = *pending_.begin();
            // Removed before the deletion starts, so handing over the same folder meanwhile queues
            // another pass.
            pending_.erase(pending_.begin());
        }
        try {
            std::error_code error;
            if (fs::exists(fs::symlink_status(trash, error))) FileSystemUtil::DeleteDirectory(trash);
        } catch (const std::exception&) {
            // Left for the next clean-up.
        }
    }
}

}  // namespace launchercore
