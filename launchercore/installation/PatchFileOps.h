#pragma once
// The file mechanics of applying a patch: every file that replaces another is written to a
// temporary name beside it, flushed to disk and renamed over it, so a crash leaves either the
// old or the new file and a running program keeps the file it opened. Also the check that
// keeps paths taken from a patch inside the folder they belong to.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace launchercore::PatchFileOps {

// Suffix of the temporary files written beside their targets; a rollback or the next run
// removes those an interruption left.
inline constexpr std::string_view TempSuffix = ".patchtmp";

std::filesystem::path TempPathOf(const std::filesystem::path& target);

// The permission bits a file that replaces `target` gets: those of target when it exists,
// otherwise those of `source`; never set-user-id, set-group-id or sticky.
std::filesystem::perms ReplacementMode(const std::filesystem::path& target, const std::filesystem::path& source);

// Copies source over target through a temporary file in target's folder; with `flush` the copy
// reaches the disk before the rename. Throws IoError naming the file; target is then untouched
// and no temporary file is left.
void ReplaceWithCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                     std::filesystem::perms mode, bool flush = false);

// Rebuilds target from its current content and a delta file. The result is written to a
// temporary name, gets target's permission bits and replaces target by rename; the delta's
// errors (CorruptDeltaFileError, ...) leave target untouched. Answers the SHA-1 text of the
// new content, computed while it was written.
std::string ApplyDelta(const std::filesystem::path& target, const std::filesystem::path& deltaFile);

// Renames `from` over `to`; across file systems copies durably, then removes `from`.
void MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames the folder `from` into `folder` (created when missing) under a name that holds nothing
// there, and answers that path; nothing when it cannot be renamed there (another file system) or
// `from` is missing. Not flushed.
std::optional<std::filesystem::path> MoveFolderInto(const std::filesystem::path& from, const std::filesystem::path& folder);

// Flushes a folder's entries (renames, new names) to disk; failures are ignored.
void SyncFolder(const std::filesystem::path& folder) noexcept;

// Flushes everything written to the file system that holds `path`.
void SyncFileSystem(const std::filesystem::path& path);

// Flushes what a patch or a package wrote, once, before it is relied on: every listed file that
// exists and every folder from each listed path's folder up to `root` (new names, removals).
// Unlike flushing the whole file system it costs the same whatever else is waiting to be
// written. From WholeFileSystemFrom files on, and for a path it cannot open, it flushes the whole
// file system instead: each file's flush also waits for the disk, which then costs more.
inline constexpr size_t WholeFileSystemFrom = 1000;
void SyncWritten(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& root);

// Removes a file; answers whether nothing is left at the path.
bool TryRemove(const std::filesystem::path& file) noexcept;

// A relative path taken from a patch ('/' or '\' separated), or nothing when it is empty,
// absolute, or has a "." or ".." element, so joining it to a folder stays inside that folder.
std::optional<std::filesystem::path> ConfinedRelative(std::string_view text);

}  // namespace launchercore::PatchFileOps
