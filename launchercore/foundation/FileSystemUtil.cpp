/*
 * Lists, copies, moves and deletes files and folders with system calls and std::filesystem, and
 * hands downloads and desktop links to WholeDownload and DesktopLink. Tree deletion runs from
 * DeleteTree through ClearFolder to RemoveContents, which works on open folder descriptors and
 * collects its first failure in a FirstFailure. CopyDirectory feeds the list from ListFiles to
 * CopyFile; RenameFile goes through MoveFile, which falls back on CopyFile between file systems.
 * Failed system calls mostly become IoError kinds through Fail, while DeleteFile and
 * EnsureDirectory answer false instead. Nothing is kept between calls.
 */
#include "launchercore/foundation/FileSystemUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/Debug.h"
#include "launchercore/foundation/AtomicFile.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InstallLog.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/foundation/Utf8.h"
#include "launchercore/foundation/WholeDownload.h"
#include "platform/DesktopLink.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;
using Path = fs::path;

// The default argument is evaluated at each call, so it picks up errno from the system call that
// just failed. Pass the number explicitly when errno does not describe the failure.
[[noreturn]] void Fail(const std::string& what, const Path& path, int error = errno) {
    ThrowIoError(what, path.string(), error);
}

// A bare name such as "a.txt" has an empty parent path, which no folder test would accept; "."
// stands for the current folder instead.
Path FolderOf(const Path& path) {
    Path parent = path.parent_path();
    return parent.empty() ? Path(".") : parent;
}

// False for a link to a folder, so RemoveContents puts such a link among the plain entries and
// unlinks it without entering it.
bool IsRealFolder(int dirfd, const char* name) {
    struct stat st;
    return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Gives the owner full access to a folder (never through a link) so its entries can be removed.
void MakeFolderWritable(int dirfd, const char* name) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_IRWXU) != S_IRWXU) {
        ::fchmodat(dirfd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    }
}

// The first failure of a deletion that goes on past its failures; thrown once it has ended.
struct FirstFailure {
    std::string what;
    Path path;
    int error = 0;

    void Note(const std::string& failed, const Path& at, int errorNumber) {
        if (error != 0) return;
        what = failed;
        path = at;
        // Zero in `error` means "nothing failed yet", so a failure that arrives without an errno
        // is stored as EIO; otherwise it would be lost.
        error = errorNumber != 0 ? errorNumber : EIO;
    }
    void ThrowIfAny() const {
        if (error != 0) ThrowIoError(what, path.string(), error);
    }
};

// Removes everything it can inside an open folder: sub-folders depth-first, then the other
// entries. Links are removed as entries and never followed. An entry that cannot be removed is
// noted and the others still go, so that as little as possible is left.
void RemoveContents(int dirfd, const Path& shown, FirstFailure& failure) {
    std::vector<std::string> folders, others;
    {
        // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate
        // and `dirfd` stays open for the calls below. A duplicate shares its read position with
        // the original, hence the rewind before reading.
        int copy = ::dup(dirfd);
        DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (!dir) {
            failure.Note("Cannot list folder", shown, errno);
            if (copy >= 0) ::close(copy);
            return;
        }
        ::rewinddir(dir);
        // All names are collected before anything is deleted, so the folder does not change while
        // it is being read.
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            (IsRealFolder(dirfd, name.c_str()) ? folders : others).push_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : folders) {
        // Deleting an entry needs write and search rights on the folder that holds it, so a
        // sub-folder of mode 0555 first becomes 0755.
        MakeFolderWritable(dirfd, name.c_str());
        {
            // O_NOFOLLOW makes the open fail if the folder was swapped for a link since it was
            // listed, so the recursion cannot leave the tree.
            platform::UniqueFd sub(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.Get() < 0) {
                failure.Note("Cannot open folder", shown / name, errno);
                continue;
            }
            RemoveContents(sub.Get(), shown / name, failure);
        }
        // When something inside could not be deleted, this fails as well because the folder is not
        // empty; Note keeps the earlier failure, which is the real cause.
        if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) failure.Note("Cannot delete folder", shown / name, errno);
    }
    for (const std::string& name : others) {
        if (::unlinkat(dirfd, name.c_str(), 0) != 0) failure.Note("Cannot delete file", shown / name, errno);
    }
}

void ClearFolder(const Path& path) {
    // Both cases raise DirectoryNotFoundError through ENOTDIR and differ only in their text. A
    // link to a folder is refused too, so clearing never reaches through it.
    if (!IsRealFolder(AT_FDCWD, path.c_str())) {
        if (::access(path.c_str(), F_OK) != 0) Fail("Folder not found", path, ENOTDIR);
        Fail("Not a folder", path, ENOTDIR);
    }
    // The mode must be read before MakeFolderWritable changes it, since ModeGuard puts this value
    // back.
    struct stat before {};
    ::lstat(path.c_str(), &before);
    MakeFolderWritable(AT_FDCWD, path.c_str());
    // The kept folder gets its own mode back, also when something in it cannot be deleted.
    struct ModeGuard {
        const Path& path;
        mode_t mode;
        ~ModeGuard() { ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW); }
    } restore{path, static_cast<mode_t>(before.st_mode & 07777)};
    platform::UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.Get() < 0) Fail("Cannot open folder", path);
    FirstFailure failure;
    RemoveContents(dir.Get(), path, failure);
    failure.ThrowIfAny();
}

void RequireFolder(const Path& folder) {
    // With an error code, is_directory answers false instead of throwing, so an unreadable path is
    // also reported as not found. It follows links: a link to a folder may be listed, though
    // ClearFolder refuses it.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw DirectoryNotFoundError("Folder not found: " + folder.string());
}

}  // namespace

std::vector<Path> FileSystemUtil::ListFiles(const Path& folder) {
    return ListFiles(folder, AllFilesPattern, SearchScope::WholeTree);
}

std::vector<Path> FileSystemUtil::ListFiles(const Path& folder, std::string_view pattern) {
    return ListFiles(folder, pattern, SearchScope::WholeTree);
}

std::vector<Path> FileSystemUtil::ListFiles(const Path& folder, std::string_view pattern, SearchScope scope) {
    RequireFolder(folder);
    // fnmatch needs a terminated string, which a string_view does not promise.
    std::string wildcard(pattern);
    std::vector<Path> files;
    // Only the last path component is matched, and without flags "*" also takes names that begin
    // with a dot. A dangling link is no regular file and is skipped. The order of the result is
    // whatever the file system gives.
    auto consider = [&](const fs::directory_entry& entry) {
        std::error_code ec;
        if (entry.is_regular_file(ec) &&
            ::fnmatch(wildcard.c_str(), entry.path().filename().c_str(), 0) == 0) {
            files.push_back(entry.path());
        }
    };
    Path base = WithoutTrailingSeparator(folder);
    try {
        if (scope == SearchScope::TopLevelOnly) {
            for (const auto& entry : fs::directory_iterator(base)) consider(entry);
        } else {
            for (const auto& entry : fs::recursive_directory_iterator(base)) consider(entry);
        }
    } catch (const fs::filesystem_error& e) {
        // filesystem_error lies outside the launcher's hierarchy, so it is translated. One
        // unreadable sub-folder ends the whole listing; no partial list is returned.
        throw IoError(e.what());
    }
    return files;
}

std::vector<Path> FileSystemUtil::ListSubfolders(const Path& folder) {
    RequireFolder(folder);
    std::vector<Path> folders;
    try {
        for (const auto& entry : fs::directory_iterator(WithoutTrailingSeparator(folder))) {
            // is_directory follows links, so links to folders need the second test to stay out.
            if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
        }
    } catch (const fs::filesystem_error& e) {
        throw IoError(e.what());
    }
    return folders;
}

bool FileSystemUtil::DirectoryExists(const Path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool FileSystemUtil::FileExists(const Path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool FileSystemUtil::EnsureDirectory(const Path& path, const InstallConfig& config) {
    try {
        if (path.empty()) throw ArgumentError("Empty folder path");
        // The result of create_directories only tells whether a folder was newly made; one that
        // already exists is a success here, so it is ignored.
        fs::create_directories(WithoutTrailingSeparator(path));
        return true;
    } catch (const std::exception& e) {
        try {
            InstallLog::Log(e.what(), config);
        } catch (const std::exception&) {
            // Defined to answer false; a log that cannot be written changes nothing.
        }
        return false;
    }
}

bool FileSystemUtil::IsDirectoryEmpty(const Path& path) {
    RequireFolder(path);
    try {
        return fs::directory_iterator(path) == fs::directory_iterator();
    } catch (const fs::filesystem_error& e) {
        throw IoError(e.what());
    }
}

void FileSystemUtil::ClearDirectory(const Path& path) {
    ClearFolder(WithoutTrailingSeparator(path));
}

bool FileSystemUtil::DeleteDirectory(const Path& path) {
    // Failures leave as exceptions, so the answer is true whenever there is one.
    DeleteTree(path);
    return true;
}

void FileSystemUtil::DeleteTree(const Path& path) {
    Path folder = WithoutTrailingSeparator(path);
    ClearFolder(folder);
    // ClearFolder has already given the folder its old mode back. That does not hinder rmdir,
    // which needs rights on the parent folder, not on this one.
    if (::rmdir(folder.c_str()) != 0) Fail("Cannot delete folder", folder);
}

void FileSystemUtil::CopyDirectory(const Path& sourceFolder, const Path& targetFolder,
                                   const InstallConfig& config) {
    Path source = WithoutTrailingSeparator(sourceFolder);
    Path target = WithoutTrailingSeparator(targetFolder);
    if (!DirectoryExists(target)) EnsureDirectory(target, config);
    // The list is complete before the first copy, so files copied into a target below the source
    // are not picked up again. Empty folders are not recreated, because only files are listed.
    // Files copied before an error stay in place.
    for (const Path& file : ListFiles(source, AllFilesPattern, SearchScope::WholeTree)) {
        // Only the leading source folder is replaced, so a folder name that repeats deeper in
        // the tree keeps its place.
        Path destination = target / file.lexically_relative(source);
        if (!DirectoryExists(destination.parent_path())) EnsureDirectory(destination.parent_path(), config);
        CopyFile(file, destination, false);
    }
}

bool FileSystemUtil::DeleteFile(const Path& path) {
    if (path.empty()) return false;
    struct stat st;
    // ENOENT also comes back when the folder itself is missing, so "old/a.txt" counts as deleted
    // only if "old" exists.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT && DirectoryExists(FolderOf(path));
    if (S_ISDIR(st.st_mode)) return false;
    // unlink asks for rights on the folder, not on the file, and would remove a file of mode 0444;
    // the refusal has to be made here.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return false;  // read-only
    return ::unlink(path.c_str()) == 0;
}

bool FileSystemUtil::TryDeleteFile(const Path& path) {
    // Every file object here closes its handle when it goes out of scope, so there are no
    // pending releases to wait for; the retry covers a file another thread just closed.
    return DeleteFile(path) || DeleteFile(path);
}

void FileSystemUtil::DeleteFiles(const Path& folder, std::string_view pattern) {
    // The answers are dropped: files that cannot be deleted stay without a report, while a missing
    // folder still raises from ListFiles.
    for (const Path& file : ListFiles(folder, pattern, SearchScope::WholeTree)) TryDeleteFile(file);
}

std::string FileSystemUtil::ReadAllText(const Path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) ThrowIoError("Cannot open", path.string(), errno);
    std::string text;
    if (!platform::ReadAll(fd.Get(), text)) ThrowIoError("Cannot read", path.string(), errno);
    return text;
}

void FileSystemUtil::CreateFileIfMissing(const Path& path) {
    // O_EXCL tests and creates in one step, so a file that another process makes at the same
    // moment is left untouched.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST) Fail("Cannot create file", path);
    if (IsRealFolder(AT_FDCWD, path.c_str())) Fail("Cannot create file", path, EISDIR);
}

void FileSystemUtil::CopyFile(const Path& source, const Path& target, bool overwrite) {
    platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) Fail("Cannot open", source);
    struct stat st;
    if (::fstat(in.Get(), &st) != 0) Fail("Cannot read", source);
    // Opening a folder read-only succeeds, so it has to be turned away here, before the first
    // read.
    if (S_ISDIR(st.st_mode)) Fail("Cannot copy", source, EISDIR);
    struct stat existing;
    // lstat also sees a dangling link as an existing target. This early test saves a useless copy;
    // Commit gets the flag again because a target may appear meanwhile.
    if (!overwrite && ::lstat(target.c_str(), &existing) == 0)
        Fail("Cannot copy onto existing file", target, EEXIST);

    AtomicFile out(target);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("Cannot read", source);
        if (n == 0) break;
        out.Write(buffer.data(), static_cast<size_t>(n));
    }
    // The first element is the access time, left alone by UTIME_OMIT; the second is the source's
    // modification time. They are set after the last write, which would otherwise renew it. The
    // mask 0777 drops the set-user-ID, set-group-ID and sticky bits.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::fchmod(out.Fd(), st.st_mode & 0777) != 0 || ::futimens(out.Fd(), times) != 0)
        Fail("Cannot write", target);
    out.Commit(overwrite);
}

void FileSystemUtil::MoveFile(const Path& source, const Path& target) {
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) Fail("Cannot move", source);
    if (S_ISDIR(st.st_mode)) Fail("Cannot move", source, EISDIR);
    // The flag makes the kernel refuse an existing target within the rename itself, leaving no gap
    // between a test and the move.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EINVAL && ::link(source.c_str(), target.c_str()) == 0) {
        // A file system without the no-replace flag: link refuses an existing target too.
        if (::unlink(source.c_str()) != 0) Fail("Cannot remove moved file", source);
        return;
    }
    // errno here belongs to whichever call failed last, rename or link. EEXIST, for example, ends
    // the move, and only EXDEV, two different file systems, goes on to the copy.
    if (errno != EXDEV) Fail("Cannot move " + source.string() + " to", target);
    CopyFile(source, target, false);
    // The source goes only after the copy is committed. If this fails, both files exist and the
    // caller gets the error.
    if (::unlink(source.c_str()) != 0) Fail("Cannot remove moved file", source);
}

bool FileSystemUtil::IsPlainFileName(std::string_view name) {
    // The explicit length 3 keeps the NUL in the search set; a string_view built from the literal
    // alone would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void FileSystemUtil::RenameFile(const Path& path, const std::string& newName) {
    if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos) {
        throw ArgumentError("Not a plain file name: " + newName);
    }
    // MoveFile never replaces, so a name already taken, even the file's own, is an error. For a
    // bare file name the parent path is empty and the result is just `newName`.
    MoveFile(path, path.parent_path() / newName);
}

FileSystemUtil::Path FileSystemUtil::CombineFileName(const Path& folder, const Path& path) {
    // "new" and "old/a.txt" give "new/a.txt".
    return folder / path.filename();
}

bool FileSystemUtil::IsFileLocked(const Path& path) {
    // Opening a running program for writing fails, which is how it shows as locked. O_NONBLOCK
    // keeps the open from waiting on special files.
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) return true;
    // A shared lock is refused only while someone holds an exclusive one, so other shared holders
    // do not count. The answer describes this moment only; the lock is released again at once.
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) return true;
    ::flock(fd.Get(), LOCK_UN);
    return false;
}

std::string FileSystemUtil::DownloadString(const std::string& address, bool useCredentials,
                                           const std::string& userName, const std::string& password) {
    return Utf8::Sanitize(WholeDownload::Bytes(address, {useCredentials, userName, password}));
}

void FileSystemUtil::DownloadFile(const std::string& address, const Path& filePath, bool useCredentials,
                                  const std::string& userName, const std::string& password) {
    WholeDownload::ToFile(address, filePath, {useCredentials, userName, password});
}

void FileSystemUtil::CreateShortcut(const Path& targetPath, const Path& linkPath, bool runAsAdministrator) {
    if (runAsAdministrator) {
        engine::Debug::Log(
            "Desktop link " + linkPath.string() +
            ": starting as administrator is not available here; the link starts the program normally");
    }
    try {
        // For a link path "desk/Game.desktop" this passes the folder "desk", the file name
        // "Game.desktop" and the stem "Game", with the target's own folder beside the target.
        platform::DesktopLink::Create(linkPath.parent_path(), linkPath.filename().string(), targetPath,
                                      targetPath.parent_path(), linkPath.stem().string());
    } catch (const fs::filesystem_error& e) {
        throw IoError(e.what());
    } catch (const std::invalid_argument& e) {
        throw ArgumentError(e.what());
    }
}

}  // namespace launchercore
