#pragma once
// Extracts an edition package (a zip archive) into a folder on a thread of the platform's
// thread pool, while the main thread polls its progress once per frame.
//
// Entries are confined to the destination: '\' counts as '/', absolute and drive names and any
// ".." are skipped, links are never created or followed, and stored mode bits are kept only
// within 0755. A cancelled job stops before its next entry and deletes the first folder it
// created itself (never one that existed before, never the destination). A failure (an
// unreadable or truncated archive, a file that cannot be written) ends the job with its text.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class PoolOperation;
}

namespace launchercore {

class ZipExtractJob : public std::enable_shared_from_this<ZipExtractJob> {
public:
    static std::shared_ptr<ZipExtractJob> Create(std::filesystem::path archivePath,
                                                 std::filesystem::path destinationFolder);

    // Queues the extraction on the platform's thread pool; once only.
    void Start();
    // Runs the extraction on the calling thread.
    void Run();
    // Asks the job to stop before its next entry.
    void Cancel() { cancelRequested_.store(true); }
    // Waits at most the time-out for the job to end; true when it has ended (or never started).
    bool WaitFor(std::chrono::milliseconds timeout) const;

    bool CancelRequested() const { return cancelRequested_.load(); }
    // The fraction of entries begun, 0 to 1 (0 while the count is unknown), 1 once done.
    float Progress() const { return progress_.load(); }
    bool IsDone() const { return isDone_.load(std::memory_order_acquire); }
    // Once done: the failure's text, or nothing when the extraction completed (or was cancelled).
    std::optional<std::string> Failure() const;

    const std::filesystem::path& ArchivePath() const { return archivePath_; }
    const std::filesystem::path& DestinationFolder() const { return destinationFolder_; }

private:
    ZipExtractJob(std::filesystem::path archivePath, std::filesystem::path destinationFolder);
    void RemoveCreatedFolder() const;

    const std::filesystem::path archivePath_;
    const std::filesystem::path destinationFolder_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> isDone_{false};
    std::atomic<bool> started_{false};
    // Written by the extracting thread before isDone_ is set, read after.
    std::optional<std::string> failure_;
    std::filesystem::path firstCreatedFolder_;
    std::shared_ptr<platform::PoolOperation> operation_;  // set by Start on the main thread
};

}  // namespace launchercore
