#include "launchercore/installation/PatchBackup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <system_error>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/installation/PatchEngine.h"
#include "launchercore/installation/PatchFileOps.h"
#include "platform/UniqueFd.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// `path` relative to `base`, or nothing when it is not inside base.
std::optional<fs::path> Inside(const fs::path& path, const fs::path& base) {
    fs::path relative = path.lexically_normal().lexically_relative(base);
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    return relative;
}

size_t Depth(const fs::path& path) { return static_cast<size_t>(std::distance(path.begin(), path.end())); }

// Whether two regular files hold the same bytes with the same permission bits.
bool SameContentAndMode(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) ||
        sa.st_size != sb.st_size || (sa.st_mode & 07777) != (sb.st_mode & 07777)) {
        return false;
    }
    try {
        return HashUtil::Sha1FileBase64(a) == HashUtil::Sha1FileBase64(b);
    } catch (const std::exception&) {
        return false;
    }
}

void CreateFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) ThrowIoError("cannot create folder", folder.string(), error.value());
}

}  // namespace

PatchBackup::PatchBackup(fs::path root, fs::path folder)
    : root_(WithoutTrailingSeparator(root.lexically_normal())), folder_(WithoutTrailingSeparator(folder.lexically_normal())) {}

fs::path PatchBackup::DiscardFolder() const {
    fs::path discard = folder_;
    discard += ".discard";
    return discard;
}

fs::path PatchBackup::AddedFolder() const { return folder_ / ".patch-added"; }

bool PatchBackup::IsReserved(const fs::path& installed) const {
    return Inside(BackupPathOf(installed), AddedFolder()).has_value() || BackupPathOf(installed) == AddedFolder();
}

fs::path PatchBackup::BackupPathOf(const fs::path& installed) const {
    auto relative = Inside(installed, root_);
    if (!relative) throw ArgumentError("not inside the installation root: " + installed.string());
    return folder_ / *relative;
}

fs::path PatchBackup::InstalledPathOf(const fs::path& backup) const {
    auto relative = Inside(backup, folder_);
    if (!relative) throw ArgumentError("not inside the backup folder: " + backup.string());
    return root_ / *relative;
}

void PatchBackup::SaveCopy(const fs::path& installed) {
    fs::path backup = BackupPathOf(installed);
    if (fs::exists(backup)) return;
    CreateFolders(backup.parent_path());
    // A second name of the same file costs no copy; the engine never writes an installed file in
    // place, so that name keeps the original content.
    if (::link(installed.c_str(), backup.c_str()) == 0) return;
    if (errno == ENOENT) ThrowIoError("cannot save the original of", installed.string(), errno);
    PatchFileOps::ReplaceWithCopy(installed, backup, PatchFileOps::ReplacementMode(installed, installed));
}

void PatchBackup::MoveIn(const fs::path& installed) {
    fs::path backup = BackupPathOf(installed);
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(installed, error))) {
        throw FileNotFoundError("no installed file to remove: " + installed.string());
    }
    if (fs::exists(backup)) {
        if (!PatchFileOps::TryRemove(installed)) ThrowIoError("cannot remove", installed.string(), errno);
        return;
    }
    CreateFolders(backup.parent_path());
    PatchFileOps::MoveReplacing(installed, backup);
}

void PatchBackup::RecordAdded(const fs::path& installed) {
    std::vector<fs::path> added;
    std::error_code error;
    for (fs::path path = installed.lexically_normal(); Inside(path, root_) && !fs::exists(fs::symlink_status(path, error));
         path = path.parent_path()) {
        added.push_back(path);
    }
    for (const fs::path& path : added) {
        fs::path marker = AddedFolder() / *Inside(path, root_);
        marker += PatchEngine::DeleteMarkerSuffix;
        CreateFolders(marker.parent_path());
        platform::UniqueFd file(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.Get() < 0) ThrowIoError("cannot record the new file", path.string(), errno);
    }
}

std::vector<fs::path> PatchBackup::SavedFiles() const {
    std::vector<fs::path> files, added;
    std::error_code error;
    if (!fs::is_directory(folder_, error)) return files;
    for (auto it = fs::recursive_directory_iterator(folder_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error) && !EndsWith(it->path().filename().string(), PatchFileOps::TempSuffix)) {
            (IsAddedMarker(it->path()) ? added : files).push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    // A folder's content before the folder.
    std::sort(added.begin(), added.end(), [](const fs::path& a, const fs::path& b) {
        return Depth(a) != Depth(b) ? Depth(a) > Depth(b) : a < b;
    });
    added.insert(added.end(), files.begin(), files.end());
    return added;
}

bool PatchBackup::HasSavedFiles() const { return !SavedFiles().empty(); }

bool PatchBackup::HasSavedFilesBelow(const fs::path& installedFolder) const {
    const fs::path below = WithoutTrailingSeparator(installedFolder.lexically_normal());
    for (const fs::path& file : SavedFiles()) {
        if (Inside(TwinOf(file), below)) return true;
    }
    return false;
}

bool PatchBackup::IsAddedMarker(const fs::path& file) const {
    return file.extension() == PatchEngine::DeleteMarkerSuffix && Inside(file, AddedFolder());
}

fs::path PatchBackup::TwinOf(const fs::path& backupFile) const {
    if (!IsAddedMarker(backupFile)) return InstalledPathOf(backupFile);
    fs::path added = root_ / *Inside(backupFile, AddedFolder());
    added.replace_extension();
    return added;
}

void PatchBackup::Restore(const fs::path& backupFile) const {
    if (IsAddedMarker(backupFile)) {
        const fs::path added = TwinOf(backupFile);
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(added, error))) {
            // A folder that holds anything else is left as it is.
            if (::rmdir(added.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
                ThrowIoError("cannot remove the new folder", added.string(), errno);
        } else if (!PatchFileOps::TryRemove(added)) {
            ThrowIoError("cannot remove the new file", added.string(), errno);
        }
        PatchFileOps::TryRemove(PatchFileOps::TempPathOf(added));
        if (!PatchFileOps::TryRemove(backupFile)) ThrowIoError("cannot remove", backupFile.string(), errno);
        return;
    }
    fs::path installed = InstalledPathOf(backupFile);
    CreateFolders(installed.parent_path());
    struct stat saved {}, current {};
    if (::stat(backupFile.c_str(), &saved) == 0 && ::stat(installed.c_str(), &current) == 0 &&
        saved.st_dev == current.st_dev && saved.st_ino == current.st_ino) {
        // Never replaced: the installed name still is the original (a rename would do nothing).
        if (!PatchFileOps::TryRemove(backupFile)) ThrowIoError("cannot remove", backupFile.string(), errno);
    } else {
        try {
            PatchFileOps::MoveReplacing(backupFile, installed);
        } catch (const std::exception&) {
            // A copy of an original that was never replaced (a folder the run could not write):
            // there is nothing to put back.
            if (!SameContentAndMode(backupFile, installed)) throw;
            if (!PatchFileOps::TryRemove(backupFile)) ThrowIoError("cannot remove", backupFile.string(), errno);
        }
    }
    PatchFileOps::TryRemove(PatchFileOps::TempPathOf(installed));
}

void PatchBackup::Discard() const {
    std::error_code error;
    if (!fs::exists(folder_, error)) return;
    if (!PatchFileOps::MoveFolderInto(folder_, DiscardFolder())) {
        ThrowIoError("cannot move the backup folder into", DiscardFolder().string(), errno);
    }
    PatchFileOps::SyncFolder(DiscardFolder());
    PatchFileOps::SyncFolder(folder_.parent_path());
}

}  // namespace launchercore
