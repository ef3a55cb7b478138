#include "launchercore/app/ZipExtractJob.h"

#include <algorithm>

#include "engine/Debug.h"
#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "platform/ThreadPool.h"

namespace launchercore {

namespace fs = std::filesystem;

std::shared_ptr<ZipExtractJob> ZipExtractJob::Create(fs::path archivePath, fs::path destinationFolder) {
    return std::shared_ptr<ZipExtractJob>(new ZipExtractJob(std::move(archivePath), std::move(destinationFolder)));
}

ZipExtractJob::ZipExtractJob(fs::path archivePath, fs::path destinationFolder)
    : archivePath_(std::move(archivePath)), destinationFolder_(std::move(destinationFolder)) {}

void ZipExtractJob::Start() {
    if (started_.exchange(true)) return;
    try {
        operation_ = platform::ThreadPool::Shared().Begin([self = shared_from_this()] { self->Run(); });
    } catch (const std::exception& e) {
        failure_ = e.what();
        progress_.store(1.0f);
        isDone_.store(true, std::memory_order_release);
    }
}

bool ZipExtractJob::WaitFor(std::chrono::milliseconds timeout) const {
    return !operation_ || operation_->WaitFor(timeout);
}

std::optional<std::string> ZipExtractJob::Failure() const {
    if (!IsDone()) return std::nullopt;
    return failure_;
}

void ZipExtractJob::Run() {
    try {
        const int64_t total = ArchiveTool::CountEntries(archivePath_, PatchArchiveKind::Zip);
        ArchiveTool::ExtractOptions options;
        options.SkipRefused = true;
        options.ZipFolderEntries = true;
        options.BeforeEntry = [&](int64_t begun) {
            if (cancelRequested_.load()) return false;
            double fraction = total > 0 ? static_cast<double>(begun) / static_cast<double>(total) : 0.0;
            progress_.store(static_cast<float>(std::clamp(fraction, 0.0, 1.0)));
            return true;
        };
        options.FolderCreated = [&](const fs::path& folder) {
            if (firstCreatedFolder_.empty()) firstCreatedFolder_ = folder;
        };
        ArchiveTool::Extract(destinationFolder_, archivePath_, PatchArchiveKind::Zip, {}, options);
    } catch (const std::exception& e) {
        failure_ = e.what();
        engine::Debug::LogError("Extracting " + archivePath_.string() + " failed: " + e.what());
    }
    // A cancelled job removes what it began before it reports done, so that whoever waits for it
    // finds the destination as it was.
    if (cancelRequested_.load()) RemoveCreatedFolder();
    progress_.store(1.0f);
    isDone_.store(true, std::memory_order_release);
}

void ZipExtractJob::RemoveCreatedFolder() const {
    if (firstCreatedFolder_.empty()) return;
    try {
        FileSystemUtil::DeleteTree(firstCreatedFolder_);
    } catch (const std::exception& e) {
        engine::Debug::LogError("Removing " + firstCreatedFolder_.string() + " failed: " + e.what());
    }
}

}  // namespace launchercore
