/*
 * Holds string entries in one in-memory map that is read from a JSON file on first access and
 * written back by Save. The public functions that touch the map or the path take the lock first
 * and then go through Entries or CurrentFile, while the dirty flag decides whether Save has
 * anything to write. Conversion between raw bytes and JSON text happens only at loading and
 * saving, so the map holds the original bytes.
 */
#include "engine/PlayerPrefs.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/Utf8.h"

namespace engine::PlayerPrefs {
namespace {

namespace fs = std::filesystem;

// Guards the three variables below. It is not recursive, so the helpers in this namespace expect
// it to be held already and must not call the public functions.
std::mutex lock;
std::optional<fs::path> fileOverride;
// No value means not loaded yet; an empty map means loaded without entries.
std::optional<std::map<std::string, std::string>> entries;  // loaded on first use
bool dirty = false;

// Bytes as JSON text: each byte becomes the code point of the same number, so any byte string
// survives the UTF-8 JSON file.
std::string ToText(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            // Byte 0xE9 becomes the two bytes 0xC3 0xA9, the UTF-8 form of U+00E9.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

std::string FromText(std::string_view text) {
    std::string bytes;
    for (size_t at = 0; at < text.size();) {
        char32_t c = platform::Utf8::Next(text, at);  // a malformed sequence decodes as U+FFFD
        if (c > 0xFF) throw std::invalid_argument("an entry holds a character above U+00FF or malformed UTF-8");
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

fs::path CurrentFile() { return fileOverride ? *fileOverride : Application::PersistentDataPath() / "prefs.json"; }

std::map<std::string, std::string>& Entries() {
    if (entries) return *entries;
    // The map exists before the file is read, so a missing or unreadable file leaves an empty
    // store and is not tried again on each access.
    entries.emplace();
    dirty = false;
    fs::path file = CurrentFile();
    std::string text;
    if (!platform::ReadFile(file, text)) return *entries;
    try {
        auto json = nlohmann::json::parse(text);
        if (!json.is_object()) throw std::invalid_argument("not a JSON object");
        for (auto& [key, value] : json.items()) (*entries)[FromText(key)] = FromText(value.get<std::string>());
    } catch (const std::exception& e) {
        // Entries read before the error are dropped too, so a file counts as a whole or not at
        // all.
        entries->clear();
        fs::path aside = file;
        aside += ".bad";
        std::error_code ec;
        fs::rename(file, aside, ec);
        Debug::LogError("the preferences file " + file.string() + " cannot be read (" + e.what() + "); it was moved to " +
                        aside.string());
    }
    return *entries;
}

}  // namespace

bool HasKey(std::string_view key) {
    std::lock_guard guard(lock);
    return Entries().count(std::string(key)) > 0;
}

std::string GetString(std::string_view key, std::string_view defaultValue) {
    std::lock_guard guard(lock);
    auto& all = Entries();
    auto it = all.find(std::string(key));
    return it == all.end() ? std::string(defaultValue) : it->second;
}

void SetString(std::string_view key, std::string_view value) {
    std::lock_guard guard(lock);
    Entries()[std::string(key)] = std::string(value);
    dirty = true;
}

void DeleteKey(std::string_view key) {
    std::lock_guard guard(lock);
    if (Entries().erase(std::string(key))) dirty = true;
}

void DeleteAll() {
    std::lock_guard guard(lock);
    // Entries() also loads the map if needed, which is what makes the clear below valid. Clearing
    // an empty store leaves nothing to save.
    if (!Entries().empty()) dirty = true;
    entries->clear();
}

void Save() {
    std::lock_guard guard(lock);
    if (!entries || !dirty) return;
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : *entries) json[ToText(key)] = ToText(value);
    fs::path file = CurrentFile();
    fs::create_directories(file.parent_path());
    platform::AtomicFile::WriteFile(file, json.dump(1, '\t') + "\n", platform::FileMode::Private);
    // Reached only when the write did not throw, so after a failure the next Save tries again.
    dirty = false;
}

void SaveAtEnd() {
    try {
        Save();
    } catch (const std::exception& e) {
        Debug::LogError(std::string("saving the preferences failed: ") + e.what());
    }
}

void SetFile(const fs::path& file) {
    std::lock_guard guard(lock);
    fileOverride = file;
    entries.reset();
    dirty = false;
}

fs::path File() {
    std::lock_guard guard(lock);
    return CurrentFile();
}

}  // namespace engine::PlayerPrefs
