#pragma once
// The persistent key/value store: text entries kept in memory and written by Save (the player
// also saves at shutdown). Keys and values may be any byte strings. The file is prefs.json in
// the persistent-data folder, a JSON object whose strings map each byte to the code point of
// the same number; it is replaced atomically (temporary file, then rename) with mode 0600. A
// file that cannot be read is moved aside to prefs.json.bad and reported in the player log.
// Safe from any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace engine::PlayerPrefs {

bool HasKey(std::string_view key);
// The value, or the default when the key does not exist.
std::string GetString(std::string_view key, std::string_view defaultValue = {});
void SetString(std::string_view key, std::string_view value);
void DeleteKey(std::string_view key);
void DeleteAll();
// Writes the entries when they changed since the last load or save. Throws
// std::system_error when the file cannot be written (the entries stay in memory).
void Save();
// Save as the player ends: a failure is written to the player log, since nobody is left to ask.
void SaveAtEnd();

// Points the store at another file and forgets the entries in memory without saving them; the
// next access reads that file (tests, and reloading what was saved).
void SetFile(const std::filesystem::path& file);
std::filesystem::path File();

}  // namespace engine::PlayerPrefs
