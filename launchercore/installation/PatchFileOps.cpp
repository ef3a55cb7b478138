/*
 * Replaces, moves, removes and flushes the files of a patch through POSIX calls. Copying and delta
 * rebuilding take the same path: choose the permission bits, fill a temporary file beside the
 * target, set its mode, rename it over the target, then disarm the guard that would delete it.
 * Moves try a plain rename first, and a file move falls back to the copy when the rename crosses
 * file systems. The copy flushes only on request; a batch can be flushed afterwards with
 * SyncWritten.
 */
#include "launchercore/installation/PatchFileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/installation/delta/DeltaFiles.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

namespace launchercore::PatchFileOps {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms PermissionBits = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;

// Removes the temporary file unless the rename took it.
struct TempGuard {
    fs::path path;
    bool armed = true;
    ~TempGuard() {
        if (armed) TryRemove(path);
    }
};

void CopyDescriptor(int in, int out, const fs::path& source, const fs::path& temp) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ThrowIoError("cannot read", source.string(), errno);
        if (got == 0) return;
        if (!platform::WriteAll(out, buffer.data(), static_cast<size_t>(got))) ThrowIoError("cannot write", temp.string(), errno);
    }
}

void RenameOver(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) ThrowIoError("cannot rename " + from.string() + " to", to.string(), errno);
}

}  // namespace

fs::path TempPathOf(const fs::path& target) {
    fs::path temp = target;
    temp += TempSuffix;
    return temp;
}

fs::perms ReplacementMode(const fs::path& target, const fs::path& source) {
    std::error_code error;
    fs::file_status status = fs::status(target, error);
    // A target that is missing or no regular file falls back to the source. With a target of mode
    // 4755 and a source of 0644 the answer is 0755: the target's bits, less set-user-id.
    if (error || !fs::is_regular_file(status)) status = fs::status(source, error);
    if (error) ThrowIoError("cannot read the mode of", source.string(), error.value());
    return status.permissions() & PermissionBits;
}

void ReplaceWithCopy(const fs::path& source, const fs::path& target, fs::perms mode, bool flush) {
    // Declared before the descriptors' block, so they are closed before the guard runs, and a
    // failed open also clears a leftover temporary file.
    TempGuard temp{TempPathOf(target)};
    {
        platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.Get() < 0) ThrowIoError("cannot open", source.string(), errno);
        // A new temporary file is private to the owner while it fills; fchmod then sets the final
        // bits, which the umask does not reduce.
        platform::UniqueFd out(::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (out.Get() < 0) ThrowIoError("cannot create", temp.path.string(), errno);
        CopyDescriptor(in.Get(), out.Get(), source, temp.path);
        if (::fchmod(out.Get(), static_cast<mode_t>(mode & PermissionBits)) != 0) {
            ThrowIoError("cannot set the mode of", temp.path.string(), errno);
        }
        if (flush && ::fsync(out.Get()) != 0) ThrowIoError("cannot flush to disk", temp.path.string(), errno);
        // Closed by hand because an error reported only at close must still stop the rename.
        if (out.Close() != 0) ThrowIoError("cannot write", temp.path.string(), errno);
    }
    RenameOver(temp.path, target);
    temp.armed = false;
}

std::string ApplyDelta(const fs::path& target, const fs::path& deltaFile) {
    // Read before the rebuild, as the rename discards the old file and its mode. There is no other
    // source to fall back on, so a missing target throws here.
    fs::perms mode = ReplacementMode(target, target);
    TempGuard temp{TempPathOf(target)};
    // The caller checks the result against the patch manifest instead, with the hash of what was
    // written (the delta's hash is always SHA-1, as the manifest's).
    const std::string hash =
        HashUtil::UnpaddedBase64(DeltaFiles::ApplyDelta(target, deltaFile, temp.path, DeltaFiles::OutputCheck::Hash));
    std::error_code error;
    fs::permissions(temp.path, mode, fs::perm_options::replace, error);
    if (error) ThrowIoError("cannot set the mode of", temp.path.string(), error.value());
    RenameOver(temp.path, target);
    temp.armed = false;
    return hash;
}

void MoveReplacing(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != EXDEV) ThrowIoError("cannot move " + from.string() + " to", to.string(), errno);
    // Only a rename across file systems gets here. The copy's data is flushed because the source
    // is removed right after.
    ReplaceWithCopy(from, to, ReplacementMode(from, from), true);
    TryRemove(from);
}

std::optional<fs::path> MoveFolderInto(const fs::path& from, const fs::path& folder) {
    // A path ending in a separator has an empty filename, so "x/old/" must become "x/old" to give
    // the names "old.0", "old.1" and so on.
    const fs::path source = WithoutTrailingSeparator(from);
    const std::string name = source.filename().string() + ".";
    for (int number = 0; number < 1000; ++number) {
        std::error_code error;
        // Repeated on each try because the folder can vanish between tries. An error is ignored
        // here, since the rename below then fails and decides.
        fs::create_directories(folder, error);
        // A folder renamed onto an empty folder replaces it, onto anything else fails.
        const fs::path to = folder / (name + std::to_string(number));
        if (std::rename(source.c_str(), to.c_str()) == 0) return to;
        // Taken: the next name. Gone: a clean-up removed the emptied folder meanwhile.
        if (errno == EEXIST || errno == ENOTEMPTY || errno == ENOTDIR || errno == EISDIR ||
            (errno == ENOENT && fs::exists(source, error))) {
            continue;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void SyncFolder(const fs::path& folder) noexcept {
    platform::UniqueFd d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.Get() >= 0) ::fsync(d.Get());
}

void SyncFileSystem(const fs::path& path) {
    platform::UniqueFd d(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (d.Get() < 0) ThrowIoError("cannot open for flushing", path.string(), errno);
    if (::syncfs(d.Get()) != 0) ThrowIoError("cannot flush to disk", path.string(), errno);
}

// Collects the folders first, then flushes files, then folders. With root /r, the path /r/a/b/f
// adds /r/a/b, /r/a and /r. Paths are compared as text only, so they must be written in the same
// form as root; the folders of a path outside root are left out, though the file itself is still
// flushed.
void SyncWritten(const std::vector<fs::path>& paths, const fs::path& root) {
    if (paths.size() >= WholeFileSystemFrom) {
        SyncFileSystem(root);
        return;
    }
    const fs::path top = WithoutTrailingSeparator(root.lexically_normal());
    std::set<fs::path> folders;
    for (const fs::path& path : paths) {
        for (fs::path folder = path.lexically_normal().parent_path(); !folder.empty(); folder = folder.parent_path()) {
            const fs::path inside = folder.lexically_relative(top);
            if (inside.empty() || *inside.begin() == "..") break;
            if (!folders.insert(folder).second) break;  // its parents are in already
            if (inside == ".") break;
        }
    }
    bool whole = false;
    // Every write-back starts before the first wait, so the disk sees them together.
    for (int pass = 0; pass < 2 && !whole; ++pass) {
        for (const fs::path& path : paths) {
            // O_NONBLOCK keeps a named pipe from blocking the open. O_NOFOLLOW makes a symbolic
            // link fail to open, which leads to the whole-file-system flush.
            platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (fd.Get() < 0) {
                if (errno == ENOENT) continue;  // removed by the patch: its folder records that
                whole = true;
                break;
            }
            // The first pass only starts the write-back, where length 0 means up to the end of the
            // file. Its result is ignored because the fsync of the second pass is what waits and
            // reports errors.
            if (pass == 0) {
                ::sync_file_range(fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
            } else if (::fsync(fd.Get()) != 0) {
                ThrowIoError("cannot flush to disk", path.string(), errno);
            }
        }
    }
    for (const fs::path& folder : folders) {
        if (whole) break;
        platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A folder that is gone is recorded in its parent's entries, and the set holds the parents
        // up to root.
        if (fd.Get() < 0 && errno == ENOENT) continue;
        if (fd.Get() < 0) whole = true;
        else if (::fsync(fd.Get()) != 0) ThrowIoError("cannot flush to disk", folder.string(), errno);
    }
    if (whole) SyncFileSystem(root);
}

bool TryRemove(const fs::path& file) noexcept {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    // A read-only file system refuses the unlink before it looks the name up.
    const int error = errno;
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link still counts as something left.
    const bool missing = ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
    // Restored so that a caller who reads errno sees why the unlink failed, not the outcome of
    // lstat.
    errno = error;
    return missing;
}

// Splits at either separator and rejoins the elements, dropping empty ones: "bin\data//x.txt"
// becomes bin/data/x.txt. One bad element refuses the whole text.
std::optional<fs::path> ConfinedRelative(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.front() == '\\') return std::nullopt;
    fs::path result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view element = text.substr(start, end - start);
        // An embedded NUL would cut the path short in a system call, so the file opened would
        // differ from the one checked here.
        if (element == "." || element == ".." || element.find('\0') != std::string_view::npos) return std::nullopt;
        if (!element.empty()) result /= std::string(element);
        start = end + 1;
    }
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace launchercore::PatchFileOps
