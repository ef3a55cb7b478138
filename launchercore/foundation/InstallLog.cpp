/*
 * Appends timestamped lines to an edition's log file, opening and closing it for each line. Log
 * first tries to create the folder, which may itself lead back into Log, so a per-thread flag cuts
 * that recursion short.
 */
#include "launchercore/foundation/InstallLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "platform/FileIo.h"

namespace launchercore {
namespace {

// Per thread, so one thread's logging does not silence messages from another.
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
    line.append(LinePrefix).append(LocalTimeText()).append(Separator).append(message).append(LineEnd);

    insideLog = true;
    // A destructor clears the flag, so it is also reset when a throw leaves Log; otherwise the
    // thread would never log again.
    struct Reset {
        ~Reset() { insideLog = false; }
    } reset;
    // The result is ignored: if the folder is still missing, the open below fails and reports it.
    EnsureFolder(config);

    int fd = ::open(config.LogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ThrowIoError("Cannot open install log", config.LogFile.string(), errno);
    // A whole line goes out in one write unless the disk fills, so appends of other writers do
    // not land inside it.
    bool written = platform::WriteAll(fd, line);
    // Saved before close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    if (!written) ThrowIoError("Cannot write install log", config.LogFile.string(), error);
}

bool InstallLog::EnsureFolder(const InstallConfig& config) {
    try {
        std::filesystem::path folder = config.LogFile.parent_path();
        // A bare file name has no parent, so there is nothing to create.
        if (!folder.empty()) FileSystemUtil::EnsureDirectory(folder, config);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace launchercore
