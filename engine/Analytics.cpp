/*
 * Turns a usage event into one line of JSON and appends it to a local file. The on/off switch and
 * the optional path share one mutex, which also covers the write, so threads of this process
 * append one line at a time. An unset path is worked out afresh on each request.
 */
#include "engine/Analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "platform/FileIo.h"

namespace engine::Analytics {
namespace {

std::mutex lock;
std::optional<std::filesystem::path> eventFile;
bool enabled = true;

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

AnalyticsResult CustomEvent(std::string_view eventName, const std::map<std::string, std::string>& data) {
    if (eventName.empty()) return AnalyticsResult::InvalidData;
    {
        std::lock_guard guard(lock);
        if (!enabled) return AnalyticsResult::AnalyticsDisabled;
    }
    nlohmann::json line = {{"event", std::string(eventName)}, {"time", UtcNow()}, {"data", data}};
    // Newlines inside strings come out escaped, so one event stays one line; invalid UTF-8 is
    // replaced, where the default handler would throw.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    // EventFile takes the same non-recursive mutex, so it has to run before the guard below.
    std::filesystem::path file = EventFile();
    std::lock_guard guard(lock);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    bool written = fd >= 0 && platform::WriteAll(fd, text);
    // Saved before close, which may overwrite errno.
    int error = errno;
    if (fd >= 0) ::close(fd);
    if (!written) {
        Debug::LogError("cannot write the usage event file " + file.string() + ": " + std::strerror(error));
        return AnalyticsResult::WriteFailed;
    }
    return AnalyticsResult::Ok;
}

std::filesystem::path EventFile() {
    {
        std::lock_guard guard(lock);
        if (eventFile) return *eventFile;
    }
    return Application::PersistentDataPath() / "events.jsonl";
}

void SetEventFile(const std::filesystem::path& file) {
    std::lock_guard guard(lock);
    eventFile = file;
}

void SetEnabled(bool value) {
    std::lock_guard guard(lock);
    enabled = value;
}

}  // namespace engine::Analytics
