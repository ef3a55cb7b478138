/*
 * Writes bytes to a temporary file beside the target and then moves it to the final name, so
 * whoever opens the target finds the old content or the new, not a half-written mix. The
 * constructor creates the temporary file, Write appends to it, and Commit closes the descriptor
 * before the move, so no Write may follow. committed_ tells the destructor whether the temporary
 * name is still there to delete. Both names share a folder because rename cannot cross file
 * systems.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/FileIo.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

constexpr std::string_view Letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t RandomLetters = 6;

fs::path FolderOf(const fs::path& finalPath) {
    fs::path folder = finalPath.parent_path();
    // A bare name such as "a.txt" has an empty parent path, which stands for the current folder.
    return folder.empty() ? "." : folder;
}

// Temporary names are ".<name>." followed by RandomLetters letters.
std::string TemporaryPrefix(const fs::path& finalPath) {
    return "." + finalPath.filename().string() + ".";
}

// A new temporary name beside the final path, created exclusively. The create mode goes through
// the umask as any create does; mkstemp would fix it at 0600.
UniqueFd CreateTemporary(const fs::path& finalPath, mode_t mode, std::string& temp) {
    const std::string prefix = (FolderOf(finalPath) / TemporaryPrefix(finalPath)).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[RandomLetters];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
        temp = prefix;
        for (unsigned char r : random) temp += Letters[r % Letters.size()];
        // O_EXCL makes the create fail when the name is taken, even by a symbolic link, so no
        // other file is opened by accident. Only that case, EEXIST, is worth another draw of
        // letters.
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.Get() >= 0) return fd;
        if (errno != EEXIST) break;
    }
    Fail("cannot create a file in the folder of", finalPath, errno);
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& finalPath, FileMode mode) : final_(finalPath) {
    fd_ = CreateTemporary(finalPath, mode == FileMode::Private ? 0600 : 0666, temp_);
    // Replacing a 0640 file gives the new one 0640 whatever the umask; the mask 0777 drops the
    // set-id and sticky bits. Private files skip this and keep 0600.
    struct stat existing{};
    if (mode == FileMode::Ordinary && ::stat(finalPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd_.Get(), existing.st_mode & 0777) != 0)
        Fail("cannot write", final_, errno);
}

AtomicFile::~AtomicFile() {
    fd_.Close();
    if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (!WriteAll(fd_.Get(), data, size)) Fail("cannot write", final_, errno);
}

void AtomicFile::Commit(bool replace, bool flush) {
    bool flushed = !flush || ::fsync(fd_.Get()) == 0;
    int error = errno;
    // Close can report a late write error, so it counts as a failure too, but an earlier fsync
    // error is the one kept.
    if (fd_.Close() != 0 && flushed) {
        flushed = false;
        error = errno;
    }
    if (!flushed) Fail("cannot write", final_, error);
    int result = replace ? ::rename(temp_.c_str(), final_.c_str())
                         : ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
    bool linked = false;
    if (result != 0 && !replace && errno == EINVAL) {
        // A file system without the no-replace flag: link refuses an existing target as well.
        result = ::link(temp_.c_str(), final_.c_str());
        linked = result == 0;
    }
    if (result != 0) Fail("cannot write", final_, errno);
    // link leaves the file under both names, while rename has already taken the temporary one
    // away.
    if (linked) ::unlink(temp_.c_str());
    committed_ = true;
}

void AtomicFile::RemoveLeftovers(const fs::path& finalPath) {
    const std::string prefix = TemporaryPrefix(finalPath);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(FolderOf(finalPath), error)) {
        const std::string name = entry.path().filename().string();
        // For "a.json" the prefix is ".a.json." (8 characters), so only names of 14 characters
        // ending in six of Letters match; ".a.json.bak" is left alone.
        const bool temporary = name.size() == prefix.size() + RandomLetters && name.starts_with(prefix) &&
                               name.find_first_not_of(Letters, prefix.size()) == std::string::npos;
        // symlink_status does not follow links, so a symbolic link with a matching name is not
        // deleted.
        if (temporary && fs::is_regular_file(entry.symlink_status(error))) ::unlink(entry.path().c_str());
    }
}

void AtomicFile::WriteFile(const fs::path& finalPath, std::string_view bytes, FileMode mode) {
    AtomicFile file(finalPath, mode);
    file.Write(bytes);
    file.Commit(true);
}

}  // namespace platform
