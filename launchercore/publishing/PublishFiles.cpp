/*
 * Lists, hashes, copies and moves whole folder trees, and appends to or replaces single files.
 * HashTree does the work for both tree operations: given a target it copies while hashing, without
 * one it hashes in place, and each starts from the sorted paths of ListRelativeFiles.
 * MoveTreeHashing first tests whether a rename can work and answers nothing if it cannot, which
 * leaves CopyTreeHashing as the other way to the same hashes. Failed system calls on files mostly
 * end in ThrowIoError with the errno of the call.
 */
#include "launchercore/publishing/PublishFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "launchercore/foundation/AtomicFile.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/HashAlgorithm.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/PathUtil.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

namespace launchercore::PublishFiles {

namespace fs = std::filesystem;

std::vector<std::string> ListRelativeFiles(const fs::path& folder) {
    // A path with a trailing separator has no file name, so parent_path only strips the separator:
    // "store/v1/" becomes "store/v1" and the relative paths come out the same either way.
    const fs::path base = folder.has_filename() ? folder : folder.parent_path();
    std::vector<std::string> files;
    for (const fs::path& file : FileSystemUtil::ListFiles(base))
        files.push_back(file.lexically_relative(base).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// Also used to find the bits above it: for mode 04755, st_mode & ~0777 & 07777 leaves 04000, which
// is nonzero and triggers the fchmod to 0755.
constexpr mode_t PermissionBits = 0777;

// Hashes every file below `from` (ListRelativeFiles' paths to SHA-1 texts); with `to`, writes
// each file's bytes there as they are read, with its permission bits and modification time.
// Without, a file with set-id or sticky bits loses them in place: they never reach a version.
std::map<std::string, std::string> HashTree(const fs::path& from, const fs::path* to) {
    std::map<std::string, std::string> hashes;
    auto sha1 = HashAlgorithm::CreateSha1();
    std::vector<uint8_t> buffer(1 << 18);
    // The folder made last. Files of one folder mostly follow each other in the sorted listing, so
    // create_directories is not called again for each of them.
    fs::path madeFolder;
    for (const std::string& rel : ListRelativeFiles(from)) {
        const fs::path in = from / rel;
        platform::UniqueFd input(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        // Asks the open descriptor, not the path, so mode and time belong to the very file whose
        // bytes are read.
        if (input.Get() < 0 || ::fstat(input.Get(), &st) != 0) ThrowIoError("Cannot read", in.string(), errno);
        platform::UniqueFd output;
        fs::path out;
        if (to) {
            out = *to / rel;
            if (out.parent_path() != madeFolder) {
                std::error_code error;
                fs::create_directories(out.parent_path(), error);
                if (error) ThrowIoError("Cannot create folder", out.parent_path().string(), error.value());
                madeFolder = out.parent_path();
            }
            // O_EXCL makes an existing file an error. The file stays private at 0600 until its
            // content is complete and the real mode is set below.
            output = platform::UniqueFd(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (output.Get() < 0) ThrowIoError("Cannot create", out.string(), errno);
        } else if ((st.st_mode & ~PermissionBits & 07777) != 0 && ::fchmod(input.Get(), st.st_mode & PermissionBits) != 0) {
            ThrowIoError("Cannot set the mode of", in.string(), errno);
        }
        // One hasher serves all files, so it has to be reset before each of them.
        sha1->Initialize();
        for (;;) {
            const ssize_t got = ::read(input.Get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ThrowIoError("Cannot read", in.string(), errno);
            if (got == 0) break;
            sha1->Feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
            if (to && !platform::WriteAll(output.Get(), buffer.data(), static_cast<size_t>(got)))
                ThrowIoError("Cannot write", out.string(), errno);
        }
        if (to) {
            // Set after the last write, since each write would move the modification time again.
            // UTIME_OMIT leaves the access time alone.
            const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            // A read-only mode such as 0444 can only come now, though the open descriptor would
            // stay writable. Close is checked too, because some file systems report a failed write
            // only there.
            if (::fchmod(output.Get(), st.st_mode & PermissionBits) != 0 || ::futimens(output.Get(), times) != 0 ||
                output.Close() != 0)
                ThrowIoError("Cannot write", out.string(), errno);
        }
        hashes.emplace(rel, HashUtil::UnpaddedBase64(sha1->Finish()));
    }
    return hashes;
}

// Whether the tree holds only folders and plain files (no links, devices, pipes or sockets).
bool OnlyFoldersAndFiles(const fs::path& folder) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error) return false;
        // symlink_status looks at the link itself; status would follow it and report a linked file
        // as a plain one.
        const fs::file_type type = it->symlink_status(error).type();
        if (error || (type != fs::file_type::regular && type != fs::file_type::directory)) return false;
    }
    // An iterator that cannot open or advance becomes the end iterator and ends the loop, so only
    // the error code tells a failure from a finished walk.
    return !error;
}

}  // namespace

std::map<std::string, std::string> CopyTreeHashing(const fs::path& source, const fs::path& target) {
    return HashTree(WithoutTrailingSeparator(source), &target);
}

std::optional<std::map<std::string, std::string>> MoveTreeHashing(const fs::path& source, const fs::path& target) {
    const fs::path from = WithoutTrailingSeparator(source), to = WithoutTrailingSeparator(target);
    // Both modes are kept from before the rename. The moved folder brings its own mode along, so
    // the target gets its old one back, and the remade source needs chmod because mkdir's mode is
    // cut by the umask.
    struct stat folder {}, place {};
    if (::lstat(from.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || ::lstat(to.c_str(), &place) != 0 ||
        !S_ISDIR(place.st_mode) || folder.st_dev != place.st_dev || !fs::is_empty(to) || !OnlyFoldersAndFiles(from))
        return std::nullopt;
    // Hashing comes before the rename, so a file that cannot be read raises its error while the
    // tree is still in its old place.
    auto hashes = HashTree(from, nullptr);
    if (::rename(from.c_str(), to.c_str()) != 0) return std::nullopt;  // a mount point, for one
    // The source folder stays, empty, with its own mode.
    if (::mkdir(from.c_str(), 0700) != 0 || ::chmod(from.c_str(), folder.st_mode & 07777) != 0 ||
        ::chmod(to.c_str(), place.st_mode & 07777) != 0)
        ThrowIoError("Cannot restore the folder", from.string(), errno);
    return hashes;
}

void Append(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ThrowIoError("Cannot open for appending", file.string(), errno);
    const bool written = platform::WriteAll(fd, bytes.data(), bytes.size());
    // Saved at once, because the close that follows may overwrite errno. The close runs even after
    // a failed write, and the write's error is the one reported.
    const int error = errno;
    if (::close(fd) != 0 || !written) ThrowIoError("Cannot write", file.string(), written ? errno : error);
}

void WriteReplacing(const fs::path& file, std::string_view bytes) {
    AtomicFile out(file);
    out.Write(bytes.data(), bytes.size());
    out.Commit(true);
}

}  // namespace launchercore::PublishFiles
