#pragma once
// Extracts an edition package (a zip archive whose entries all lie below the edition folder's
// name) into the edition folder, on a thread of the platform's thread pool, while the main
// thread polls its progress once per frame.
//
// The package is checked whole before anything is written: an entry outside the edition folder
// (another edition, the launcher's root), a link, a name that is not UTF-8, or a declared size
// the disk has no room for (with a margin) refuses it. It is then extracted into a private
// staging folder beside the edition folder, without a flush per file; once whole, its files and
// then its folders are flushed together and it is moved into place (merged into an existing
// edition folder, the completion marker last). No file grows past its declared size, nor the
// whole past the declared total. On failure or cancellation the staging folder is removed and
// the edition folder is as it was; a staging folder that a crash left is removed by
// RemoveAbandoned.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launchercore/app/FailureCause.h"

namespace platform {
class PoolOperation;
}

namespace launchercore {

class ZipExtractJob : public std::enable_shared_from_this<ZipExtractJob> {
public:
    struct Fault {
        // Refused: an entry that may not be installed, or more data than declared; NoSpace: the
        // disk has too little room for the package; Damaged: an archive that cannot be read;
        // NoPermission: a folder or file that may not be written.
        FailureCause Kind;
        std::string Text;  // technical, for the install log
    };

    // `completionMarker` names a file of the edition folder that is put into place after every
    // other file (the installed-version file), so that it exists only beside a whole package.
    static std::shared_ptr<ZipExtractJob> Create(std::filesystem::path archivePath, std::filesystem::path editionFolder,
                                                 std::string completionMarker = {});

    // Removes the staging folders of the edition folder that no running extraction holds.
    static void RemoveAbandoned(const std::filesystem::path& editionFolder);

    // Queues the extraction on the platform's thread pool; once only.
    void Start();
    // Runs the extraction on the calling thread.
    void Run();
    // Asks the job to stop before its next entry.
    void Cancel() { cancelRequested_.store(true); }
    // Waits at most the time-out for the job to end; true when it has ended (or never started).
    bool WaitFor(std::chrono::milliseconds timeout) const;
    // Called on the extracting thread before each entry, once Progress counts the entries begun
    // before it; lets tests look at the job between entries. Set before Start.
    void SetEntryObserver(std::function<void(int64_t begun)> observer) { entryObserver_ = std::move(observer); }

    bool CancelRequested() const { return cancelRequested_.load(); }
    // The fraction of entries begun, 0 to 1 (0 while the count is unknown), 1 once done.
    float Progress() const { return progress_.load(); }
    bool IsDone() const { return isDone_.load(std::memory_order_acquire); }
    // Once done: why it failed, or nothing when the extraction completed (or was cancelled).
    std::optional<Fault> Failure() const;

    const std::filesystem::path& ArchivePath() const { return archivePath_; }
    const std::filesystem::path& EditionFolder() const { return editionFolder_; }

private:
    ZipExtractJob(std::filesystem::path archivePath, std::filesystem::path editionFolder, std::string completionMarker);
    void Extract();
    void Finish(std::optional<Fault> failure);

    const std::filesystem::path archivePath_;
    const std::filesystem::path editionFolder_;
    const std::string completionMarker_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> isDone_{false};
    std::atomic<bool> started_{false};
    std::function<void(int64_t)> entryObserver_;
    // Written by the extracting thread before isDone_ is set, read after.
    std::optional<Fault> failure_;
    std::shared_ptr<platform::PoolOperation> operation_;  // set by Start on the main thread
};

}  // namespace launchercore
