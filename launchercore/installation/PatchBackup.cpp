#include "launchercore/installation/PatchBackup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/installation/PatchFileOps.h"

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

std::vector<fs::path> PatchBackup::SavedFiles() const {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(folder_, error)) return files;
    for (auto it = fs::recursive_directory_iterator(folder_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error) && !EndsWith(it->path().filename().string(), PatchFileOps::TempSuffix)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool PatchBackup::HasSavedFiles() const { return !SavedFiles().empty(); }

void PatchBackup::Restore(const fs::path& backupFile) const {
    fs::path installed = InstalledPathOf(backupFile);
    CreateFolders(installed.parent_path());
    struct stat saved {}, current {};
    if (::stat(backupFile.c_str(), &saved) == 0 && ::stat(installed.c_str(), &current) == 0 &&
        saved.st_dev == current.st_dev && saved.st_ino == current.st_ino) {
        // Never replaced: the installed name still is the original (a rename would do nothing).
        if (!PatchFileOps::TryRemove(backupFile)) ThrowIoError("cannot remove", backupFile.string(), errno);
    } else {
        PatchFileOps::MoveReplacing(backupFile, installed);
    }
    PatchFileOps::TryRemove(PatchFileOps::TempPathOf(installed));
}

void PatchBackup::Discard() const {
    std::error_code error;
    if (!fs::exists(folder_, error)) return;
    fs::remove_all(DiscardFolder(), error);
    if (error) ThrowIoError("cannot remove folder", DiscardFolder().string(), error.value());
    fs::rename(folder_, DiscardFolder(), error);
    if (error) ThrowIoError("cannot move the backup folder to", DiscardFolder().string(), error.value());
    PatchFileOps::SyncFolder(folder_.parent_path());
}

}  // namespace launchercore
