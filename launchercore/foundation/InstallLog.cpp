#include "launchercore/foundation/InstallLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/Utf8.h"

namespace launchercore {
namespace {

thread_local bool insideLog = false;

std::string LocalTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // Digits only: independent of the machine's locale.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

void InstallLog::Log(std::string_view message, const InstallConfig& config) {
    if (insideLog) return;
    std::string line;
    line.append(LinePrefix).append(LocalTimeText()).append(Separator).append(Utf8::Sanitize(message)).append(LineEnd);

    insideLog = true;
    struct Reset {
        ~Reset() { insideLog = false; }
    } reset;
    EnsureFolder(config);

    int fd = ::open(config.LogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ThrowIoError("Cannot open install log", config.LogFile.string(), errno);
    // One write per line: appends of a whole line are not interleaved with other writers.
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    int error = errno;
    ::close(fd);
    if (written < 0) ThrowIoError("Cannot write install log", config.LogFile.string(), error);
    if (static_cast<size_t>(written) != line.size())
        ThrowIoError("Cannot write install log", config.LogFile.string(), ENOSPC);
}

bool InstallLog::EnsureFolder(const InstallConfig& config) {
    try {
        std::filesystem::path folder = config.LogFile.parent_path();
        if (!folder.empty()) FileSystemUtil::EnsureDirectory(folder, config);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace launchercore
