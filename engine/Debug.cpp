/*
 * Funnels the three log levels into Write, which builds the whole line first and then holds one
 * mutex across both outputs, so lines from different threads do not mix and SetLogFile cannot
 * close the descriptor during a write.
 */
#include "engine/Debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/FileIo.h"

namespace engine::Debug {
namespace {

std::mutex fileLock;
int logFd = -1;
std::atomic<bool> consoleEnabled{true};

void Write(std::string_view level, std::string_view message) {
    std::string line;
    line.reserve(level.size() + message.size() + 2);
    line.append(level).append(message).push_back('\n');
    std::lock_guard guard(fileLock);
    // A log line that cannot be written is dropped: there is nowhere left to report it.
    if (consoleEnabled) platform::WriteAll(STDERR_FILENO, line);
    if (logFd >= 0) platform::WriteAll(logFd, line);
}

}  // namespace

void Log(std::string_view message) { Write("[info] ", message); }
void LogWarning(std::string_view message) { Write("[warning] ", message); }
void LogError(std::string_view message) { Write("[error] ", message); }

void SetLogFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::lock_guard guard(fileLock);
    if (logFd >= 0) ::close(logFd);
    // A failed open gives -1, which is stored as well: file output then stays off until a later
    // call succeeds.
    logFd = fd;
}

void SetConsoleEnabled(bool enabled) { consoleEnabled = enabled; }

}  // namespace engine::Debug
