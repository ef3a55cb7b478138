#pragma once
// Usage events. Each event is one JSON line appended to a local file (mode 0600):
//   {"event":"<name>","time":"<UTC ISO 8601>","data":{"<key>":"<value>",...}}
// Nothing leaves the machine. Safe from any thread.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace engine {

enum class AnalyticsResult { Ok, AnalyticsDisabled, InvalidData, WriteFailed };

namespace Analytics {

// An empty event name is InvalidData; a file that cannot be written is WriteFailed (logged).
AnalyticsResult CustomEvent(std::string_view eventName, const std::map<std::string, std::string>& data);

// Default: events.jsonl in the persistent-data folder.
std::filesystem::path EventFile();
void SetEventFile(const std::filesystem::path& file);
void SetEnabled(bool enabled);

}  // namespace Analytics
}  // namespace engine
