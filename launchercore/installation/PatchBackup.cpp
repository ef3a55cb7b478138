#include "launchercore/installation/PatchBackup.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "launchercore/foundation/Errors.h"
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
    : root_(root.lexically_normal()), folder_(folder.lexically_normal()) {
    // "a/b/" normalises to "a/b/"; the trailing empty element would spoil the relative paths.
    if (!root_.has_filename()) root_ = root_.parent_path();
    if (!folder_.has_filename()) folder_ = folder_.parent_path();
}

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
    PatchFileOps::MoveReplacing(backupFile, installed);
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
