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
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

namespace launchercore::PublishFiles {

namespace fs = std::filesystem;

std::vector<std::string> ListRelativeFiles(const fs::path& folder) {
    const fs::path base = folder.has_filename() ? folder : folder.parent_path();
    std::vector<std::string> files;
    for (const fs::path& file : FileSystemUtil::ListFiles(base))
        files.push_back(file.lexically_relative(base).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::string, std::string> CopyTreeHashing(const fs::path& source, const fs::path& target) {
    const fs::path from = source.has_filename() ? source : source.parent_path();
    std::map<std::string, std::string> hashes;
    auto sha1 = HashAlgorithm::CreateSha1();
    std::vector<uint8_t> buffer(1 << 18);
    fs::path madeFolder;
    for (const std::string& rel : ListRelativeFiles(from)) {
        const fs::path in = from / rel, out = target / rel;
        if (out.parent_path() != madeFolder) {
            std::error_code error;
            fs::create_directories(out.parent_path(), error);
            if (error) ThrowIoError("Cannot create folder", out.parent_path().string(), error.value());
            madeFolder = out.parent_path();
        }
        platform::UniqueFd input(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (input.Get() < 0 || ::fstat(input.Get(), &st) != 0) ThrowIoError("Cannot read", in.string(), errno);
        platform::UniqueFd output(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (output.Get() < 0) ThrowIoError("Cannot create", out.string(), errno);
        sha1->Initialize();
        for (;;) {
            const ssize_t got = ::read(input.Get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ThrowIoError("Cannot read", in.string(), errno);
            if (got == 0) break;
            sha1->Feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
            if (!platform::WriteAll(output.Get(), buffer.data(), static_cast<size_t>(got)))
                ThrowIoError("Cannot write", out.string(), errno);
        }
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::fchmod(output.Get(), st.st_mode & 0777) != 0 || ::futimens(output.Get(), times) != 0 || output.Close() != 0)
            ThrowIoError("Cannot write", out.string(), errno);
        hashes.emplace(rel, HashUtil::UnpaddedBase64(sha1->Finish()));
    }
    return hashes;
}

void Append(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ThrowIoError("Cannot open for appending", file.string(), errno);
    const bool written = platform::WriteAll(fd, bytes.data(), bytes.size());
    const int error = errno;
    if (::close(fd) != 0 || !written) ThrowIoError("Cannot write", file.string(), written ? errno : error);
}

void WriteReplacing(const fs::path& file, std::string_view bytes) {
    AtomicFile out(file);
    out.Write(bytes.data(), bytes.size());
    out.Commit(true);
}

}  // namespace launchercore::PublishFiles
