#pragma once
// The player log: diagnostic lines at three levels, safe to call from any thread. Each line
// is written whole.
#include <filesystem>
#include <string_view>

namespace engine::Debug {

void Log(std::string_view message);
void LogWarning(std::string_view message);
void LogError(std::string_view message);

// Lines go to standard error and, once set, also to this file (appended).
void SetLogFile(const std::filesystem::path& file);
// Silences standard error (tests that provoke many errors).
void SetConsoleEnabled(bool enabled);

}  // namespace engine::Debug
