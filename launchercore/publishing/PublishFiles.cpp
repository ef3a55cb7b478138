#include "launchercore/publishing/PublishFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "launchercore/foundation/AtomicFile.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "platform/FileIo.h"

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
