/*
 * Keeps the process-wide folder, version and link-opener settings and works out defaults where
 * nothing is set. Setters store into one struct under a mutex; the folder getters read it through
 * Get, which runs the default rule after the lock is released. The persistent-data and cache
 * getters also make sure their folder exists on each call. Links are checked and then handed to a
 * separate program, and quitting is just an atomic flag to set, read and clear.
 */
#include "engine/Application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

#include "engine/Debug.h"
#include "platform/ProgramSpawn.h"
#include "platform/TransferPolicy.h"
#include "platform/Url.h"
#include "platform/UserFolders.h"

namespace engine::Application {
namespace {

namespace fs = std::filesystem;

struct Overrides {
    std::optional<fs::path> data, persistent, cache, programFiles, commonAppData, desktop, commonDesktop;
    std::optional<std::string> version;
    fs::path opener = "xdg-open";
};

std::mutex stateLock;
Overrides overrides;
std::atomic<bool> quitRequested{false};

// Relative paths are resolved against the working directory at the time of the call. The root "/"
// has no relative part, so it is kept as it is.
fs::path Normalized(const fs::path& folder) {
    fs::path p = fs::absolute(folder).lexically_normal();
    // "a/b/" normalizes to "a/b/"; drop the empty last element so parent_path() is the parent.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// The root folder stands in for an unknown home folder.
fs::path HomeFolder() { return platform::UserFolders::Home().value_or("/"); }

fs::path XdgFolder(const char* variable, const char* belowHome) {
    return platform::UserFolders::Xdg(variable, belowHome).value_or(fs::path("/") / belowHome);
}

// If the link cannot be read, the working directory stands in for the program's folder.
fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path.
fs::path DefaultDesktop() {
    std::ifstream in(XdgFolder("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=\"";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
        // For a line that ends right after the opening quote, the length wraps round to the
        // largest size_t and substr gives an empty value, so the search goes on.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With the home folder /home/me, "$HOME/Desktop" loses its first five characters and
        // becomes /home/me/Desktop.
        if (value.rfind("$HOME", 0) == 0) return Normalized(HomeFolder().string() + value.substr(5));
        if (!value.empty() && value[0] == '/') return Normalized(value);
    }
    return HomeFolder() / "Desktop";
}

// A filesystem error is logged and not passed on, so the getters still answer the path when the
// folder could not be made.
void EnsurePrivateFolder(const fs::path& folder) {
    try {
        platform::UserFolders::CreatePrivateFolders(folder);
    } catch (const fs::filesystem_error& e) {
        Debug::LogError("cannot create folder " + e.path1().string() + ": " + e.code().message());
    }
}

// The member pointer picks the override. The fallback runs unlocked because it may call Get again,
// as CommonDesktopFolder does through DesktopFolder; the mutex is not recursive, so holding it
// would deadlock.
fs::path Get(std::optional<fs::path> Overrides::*field, fs::path (*fallback)()) {
    {
        std::lock_guard guard(stateLock);
        if (overrides.*field) return *(overrides.*field);
    }
    return fallback();
}

void Set(std::optional<fs::path> Overrides::*field, const fs::path& folder) {
    fs::path value = Normalized(folder);
    std::lock_guard guard(stateLock);
    overrides.*field = std::move(value);
}

bool AllowedUrl(std::string_view url) {
    const std::string scheme = platform::TransferPolicy::Scheme(url);
    // A web address must also parse; a mailto address gets just the character check below.
    const bool web = (scheme == "http" || scheme == "https") && platform::Url::Parse(url);
    if (!web && scheme != "mailto") return false;
    // Read as unsigned, bytes of 0x80 and above pass; as a signed char they would be negative and
    // count as control characters.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

fs::path DataPath() {
    return Get(&Overrides::data, [] { return ExecutableFolder() / "data"; });
}
void SetDataPath(const fs::path& folder) { Set(&Overrides::data, folder); }

fs::path PersistentDataPath() {
    fs::path folder = Get(&Overrides::persistent, [] {
        return XdgFolder("XDG_DATA_HOME", ".local/share") / "corvessa" / "launcher";
    });
    EnsurePrivateFolder(folder);
    return folder;
}
void SetPersistentDataPath(const fs::path& folder) { Set(&Overrides::persistent, folder); }

fs::path TemporaryCachePath() {
    fs::path folder = Get(&Overrides::cache, [] {
        return XdgFolder("XDG_CACHE_HOME", ".cache") / "corvessa" / "launcher";
    });
    EnsurePrivateFolder(folder);
    return folder;
}
void SetTemporaryCachePath(const fs::path& folder) { Set(&Overrides::cache, folder); }

fs::path ProgramFilesFolder() {
    return Get(&Overrides::programFiles, [] { return XdgFolder("XDG_DATA_HOME", ".local/share"); });
}
void SetProgramFilesFolder(const fs::path& folder) { Set(&Overrides::programFiles, folder); }

fs::path CommonAppDataFolder() {
    return Get(&Overrides::commonAppData, [] { return XdgFolder("XDG_STATE_HOME", ".local/state"); });
}
void SetCommonAppDataFolder(const fs::path& folder) { Set(&Overrides::commonAppData, folder); }

fs::path DesktopFolder() { return Get(&Overrides::desktop, DefaultDesktop); }
void SetDesktopFolder(const fs::path& folder) { Set(&Overrides::desktop, folder); }

// Without an override of its own it follows DesktopFolder, including an override set there.
fs::path CommonDesktopFolder() { return Get(&Overrides::commonDesktop, DesktopFolder); }
void SetCommonDesktopFolder(const fs::path& folder) { Set(&Overrides::commonDesktop, folder); }

void ResetFolders() {
    std::lock_guard guard(stateLock);
    // The version and the opener are not folders, so they are carried over into the fresh set.
    Overrides fresh;
    fresh.version = overrides.version;
    fresh.opener = overrides.opener;
    overrides = std::move(fresh);
}

std::string Version() {
    std::lock_guard guard(stateLock);
    return overrides.version.value_or(ENGINE_PLAYER_VERSION);
}
void SetVersion(std::string version) {
    std::lock_guard guard(stateLock);
    overrides.version = std::move(version);
}

SystemLanguage GetSystemLanguage() {
    std::string locale;
    // The first non-empty variable decides even if its language is not in the table: LC_ALL=C with
    // LANG=cs_CZ gives "c" and so Other.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            locale = value;
            break;
        }
    }
    // "cs_CZ.UTF-8" -> "cs"
    std::string code = locale.substr(0, locale.find_first_of("_.@"));
    for (auto& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Entry { const char* code; SystemLanguage language; };
    static constexpr Entry table[] = {
        {"en", SystemLanguage::English}, {"cs", SystemLanguage::Czech},   {"de", SystemLanguage::German},
        {"hu", SystemLanguage::Hungarian}, {"it", SystemLanguage::Italian}, {"pl", SystemLanguage::Polish},
        {"ru", SystemLanguage::Russian}, {"sk", SystemLanguage::Slovak},  {"es", SystemLanguage::Spanish},
    };
    for (const auto& entry : table)
        if (code == entry.code) return entry.language;
    return SystemLanguage::Other;
}

bool OpenURL(std::string_view url) {
    if (!AllowedUrl(url)) {
        Debug::LogWarning("refused to open an address that is not http, https or mailto");
        return false;
    }
    fs::path opener;
    {
        // Copied so that the lock is not held while the program starts.
        std::lock_guard guard(stateLock);
        opener = overrides.opener;
    }
    pid_t pid = 0;
    if (int rc = platform::ProgramSpawn::StartWithArguments(opener.string(), {std::string(url)}, pid); rc != 0) {
        Debug::LogError("cannot start " + opener.string() + ": " + std::strerror(rc));
        return false;
    }
    return true;
}

// Stored as given, unlike the folders: making it absolute would turn a bare name such as xdg-open
// into a path in the working directory.
void SetUrlOpener(const fs::path& program) {
    std::lock_guard guard(stateLock);
    overrides.opener = program;
}

void Quit() { quitRequested = true; }
bool IsQuitRequested() { return quitRequested; }
void ResetQuit() { quitRequested = false; }

}  // namespace engine::Application
