/*
 * Installs a zip package by way of a locked staging folder beside the edition folder. Start queues
 * Run on the thread pool; Run calls Extract, turns an exception into a Fault and ends in Finish,
 * which publishes the result. Extract surveys the archive, checks disk space, unpacks into
 * staging, flushes, and only then lets MoveIntoPlace touch the edition folder. The polling thread
 * shares only atomics with the worker, plus failure_, which is readable once isDone_ is set.
 * RemoveAbandoned uses the same folder name prefix and lock to find leftovers.
 */
#include "launchercore/app/ZipExtractJob.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "engine/Debug.h"
#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/installation/PatchFileOps.h"
#include "platform/ThreadPool.h"
#include "platform/UniqueFd.h"

namespace launchercore {

namespace fs = std::filesystem;

namespace {

bool IsRealFolder(const fs::path& path) {
    struct stat st;
    // lstat does not follow links, so a link to a folder counts as not a folder and is never
    // merged into or emptied.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Staging folders are named ".<edition folder>.install-XXXXXX" beside the edition folder.
std::string StagingPrefix(const fs::path& editionFolder) { return "." + editionFolder.filename().string() + ".install-"; }

// Takes the advisory lock that tells a running extraction's staging folder from an abandoned one.
platform::UniqueFd LockFolder(const fs::path& folder, bool wait) {
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A lock that cannot be taken is reported as a closed descriptor, so callers test Get() < 0.
    // The lock lasts as long as the returned descriptor stays open.
    if (fd.Get() >= 0 && ::flock(fd.Get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) fd.Close();
    return fd;
}

// Moves `from` to `to`: a folder onto a folder merges into it, anything else replaces what is
// there (a link at `to` is replaced, never followed). Records the folders whose entries changed.
void MergeInto(const fs::path& from, const fs::path& to, std::set<fs::path>& changed) {
    const bool folder = IsRealFolder(from);
    if (folder && IsRealFolder(to)) {
        std::vector<fs::path> children;
        // Listed in full first, because the recursive calls rename entries out of the folder being
        // read.
        for (const auto& entry : fs::directory_iterator(from)) children.push_back(entry.path());
        for (const fs::path& child : children) MergeInto(child, to / child.filename(), changed);
        return;
    }
    if (IsRealFolder(to)) {
        // rename cannot put a file over a folder, so the old tree goes first.
        FileSystemUtil::DeleteTree(to);
    } else if (folder && ::unlink(to.c_str()) != 0 && errno != ENOENT) {
        // rename cannot put a folder over a file or link either, so that is unlinked first; ENOENT
        // only means nothing was there. A file over a file needs no such step, since rename
        // replaces it in one go.
        ThrowIoError("Cannot replace", to.string(), errno);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) ThrowIoError("Cannot move " + from.string() + " to", to.string(), errno);
    // Only the destination's parent is recorded: the staging side is deleted afterwards and need
    // not survive a crash.
    changed.insert(to.parent_path());
}

// Puts the staged edition folder in place. A new edition folder takes one rename; into an
// existing one the marker moves last, after everything else has reached the disk.
void MoveIntoPlace(const fs::path& staged, const fs::path& target, const std::string& marker) {
    if (!IsRealFolder(staged)) return;  // an empty package
    std::set<fs::path> changed;
    if (IsRealFolder(target)) {
        for (const auto& entry : fs::directory_iterator(staged)) {
            if (marker.empty() || entry.path().filename() != marker) MergeInto(entry.path(), target / entry.path().filename(), changed);
        }
        // Flushing the folders here makes the renames durable before the marker appears, so a
        // crash cannot leave a new marker beside files that were never moved.
        for (const fs::path& folder : changed) PatchFileOps::SyncFolder(folder);
        changed.clear();
        // The empty test matters: joining an empty marker would name the staged folder itself and
        // merge it a second time.
        if (!marker.empty() && fs::exists(fs::symlink_status(staged / marker))) MergeInto(staged / marker, target / marker, changed);
    } else {
        MergeInto(staged, target, changed);
    }
    for (const fs::path& folder : changed) PatchFileOps::SyncFolder(folder);
}

// Removes the staging folder when the job ends, in any way.
struct StagingFolder {
    fs::path Path;
    // Members are destroyed after the destructor body, so the lock is still held while the tree is
    // being deleted and RemoveAbandoned keeps away.
    platform::UniqueFd Lock;
    ~StagingFolder() {
        try {
            if (IsRealFolder(Path)) FileSystemUtil::DeleteTree(Path);
        } catch (const std::exception& e) {
            // Logged rather than thrown, since an exception leaving a destructor would end the
            // process.
            engine::Debug::LogError("Removing " + Path.string() + " failed: " + e.what());
        }
    }
};

}  // namespace

std::shared_ptr<ZipExtractJob> ZipExtractJob::Create(fs::path archivePath, fs::path editionFolder,
                                                     std::string completionMarker) {
    return std::shared_ptr<ZipExtractJob>(
        new ZipExtractJob(std::move(archivePath), std::move(editionFolder), std::move(completionMarker)));
}

ZipExtractJob::ZipExtractJob(fs::path archivePath, fs::path editionFolder, std::string completionMarker)
    : archivePath_(std::move(archivePath)),
      editionFolder_(WithoutTrailingSeparator(editionFolder)),
      completionMarker_(std::move(completionMarker)) {}

void ZipExtractJob::RemoveAbandoned(const fs::path& editionFolder) {
    const fs::path edition = WithoutTrailingSeparator(editionFolder);
    const std::string prefix = StagingPrefix(edition);
    std::vector<fs::path> found;
    std::error_code error;
    // With the error code, a parent folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(edition.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(prefix) && IsRealFolder(entry.path())) found.push_back(entry.path());
    }
    for (const fs::path& folder : found) {
        // Tried without waiting, and held until the end of this pass so that the folder stays
        // claimed during the deletion.
        platform::UniqueFd lock = LockFolder(folder, false);
        if (lock.Get() < 0) continue;  // an extraction is still writing it
        try {
            FileSystemUtil::DeleteTree(folder);
        } catch (const std::exception& e) {
            engine::Debug::LogWarning("Removing " + folder.string() + " failed: " + e.what());
        }
    }
}

void ZipExtractJob::Start() {
    // exchange returns the old value, so of several calls only the first goes on.
    if (started_.exchange(true)) return;
    try {
        // The captured shared pointer keeps the job alive until Run returns, even if the caller
        // drops its own.
        operation_ = platform::ThreadPool::Shared().Begin([self = shared_from_this()] { self->Run(); });
    } catch (const std::exception& e) {
        // Nothing was queued, so the job is finished here; otherwise a poller would wait for
        // IsDone forever.
        Finish(Fault{FailureCause::Other, e.what()});
    }
}

bool ZipExtractJob::WaitFor(std::chrono::milliseconds timeout) const {
    // Without an operation there is nothing to wait for: Start was not called, or queuing failed.
    return !operation_ || operation_->WaitFor(timeout);
}

std::optional<ZipExtractJob::Fault> ZipExtractJob::Failure() const {
    if (!IsDone()) return std::nullopt;
    return failure_;
}

void ZipExtractJob::Run() {
    std::optional<Fault> failure;
    try {
        Extract();
    } catch (const std::exception& e) {
        failure = Fault{CauseOf(e), e.what()};
    }
    if (failure) engine::Debug::LogError("Extracting " + archivePath_.string() + " failed: " + failure->Text);
    Finish(std::move(failure));
}

void ZipExtractJob::Finish(std::optional<Fault> failure) {
    failure_ = std::move(failure);
    progress_.store(1.0f);
    // Must stay last: the release store pairs with the acquire load in IsDone, so a thread that
    // sees true also sees failure_.
    isDone_.store(true, std::memory_order_release);
}

void ZipExtractJob::Extract() {
    ArchiveTool::ExtractOptions options;
    options.ZipFolderEntries = true;
    // Makes both Survey and Extract refuse entries outside this folder name.
    options.TopFolder = editionFolder_.filename().string();
    // The whole package is checked before anything is written.
    const ArchiveTool::Contents contents = ArchiveTool::Survey(archivePath_, PatchArchiveKind::Zip, options);
    const fs::path root = editionFolder_.parent_path();
    try {
        fs::create_directories(root);
    } catch (const fs::filesystem_error& e) {
        ThrowIoError("Cannot create folder", root.string(), e.code().value());
    }
    ArchiveTool::RequireRoom(root, contents);

    StagingFolder staging;
    std::string name = (root / (StagingPrefix(editionFolder_) + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so name holds the real path afterwards.
    if (!::mkdtemp(name.data())) ThrowIoError("Cannot create a staging folder in", root.string(), errno);
    staging.Path = name;
    staging.Lock = LockFolder(staging.Path, true);

    // The surveyed total becomes the write limit for the real extraction.
    options.MaxBytes = contents.Bytes;
    options.FlushEachFile = false;  // flushed together below
    // A few files are flushed from the list of them; many are flushed with their whole file
    // system, and a list of them would only take memory.
    const bool listWritten = contents.Entries < static_cast<int64_t>(PatchFileOps::WholeFileSystemFrom);
    std::vector<fs::path> written;
    if (listWritten) options.FileWritten = [&](const fs::path& file) { written.push_back(file); };
    options.BeforeEntry = [&](int64_t begun) {
        // Returning false ends ArchiveTool::Extract normally, without an exception.
        if (cancelRequested_.load()) return false;
        // With 8 entries, the call before the third has begun = 2 and stores 0.25. One more call
        // comes before the end of the archive is noticed, giving 8 / 8 = 1.
        const double fraction = contents.Entries > 0 ? static_cast<double>(begun) / static_cast<double>(contents.Entries) : 0.0;
        progress_.store(static_cast<float>(std::clamp(fraction, 0.0, 1.0)));
        if (entryObserver_) entryObserver_(begun);
        return true;
    };
    ArchiveTool::Extract(staging.Path, archivePath_, PatchArchiveKind::Zip, {}, options);
    // A cancelled extraction may be incomplete, so it must not reach MoveIntoPlace. Returning
    // without a throw leaves Failure() empty.
    if (cancelRequested_.load()) return;
    if (listWritten)
        PatchFileOps::SyncWritten(written, staging.Path);
    else
        PatchFileOps::SyncFileSystem(staging.Path);
    // Runs only after the staged data has been flushed, so the renames never expose unwritten
    // contents. Cancellation is no longer looked at from here on.
    MoveIntoPlace(staging.Path / options.TopFolder, editionFolder_, completionMarker_);
}

}  // namespace launchercore
