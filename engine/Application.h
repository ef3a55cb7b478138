#pragma once
// The player's application statics: its folders, version, system language, opening links and
// quitting. Every folder can be pointed elsewhere (tests, portable installs); the getters are
// safe from any thread and answer absolute paths without a trailing separator.
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// The operating-system languages the launcher distinguishes; everything else is Other.
enum class SystemLanguage { Other, English, Czech, German, Hungarian, Italian, Polish, Russian, Slovak, Spanish };

namespace Application {

// The player's data folder. Its parent is the launcher's root folder. Default: "data" beside
// the running executable.
std::filesystem::path DataPath();
void SetDataPath(const std::filesystem::path& folder);

// Per-user folders, created with mode 0700 on first use (never a shared /tmp):
// $XDG_DATA_HOME/corvessa/launcher and $XDG_CACHE_HOME/corvessa/launcher by default.
std::filesystem::path PersistentDataPath();
void SetPersistentDataPath(const std::filesystem::path& folder);
std::filesystem::path TemporaryCachePath();
void SetTemporaryCachePath(const std::filesystem::path& folder);

// The system folders that Windows calls special folders. Linux has no machine-wide writable
// counterparts, so the defaults are per user:
//   program files     $XDG_DATA_HOME (~/.local/share)
//   common app data   $XDG_STATE_HOME (~/.local/state)
//   desktop           XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop
//   common desktop    the desktop folder (there is no all-users desktop); callers that remove
//                     a "user copy" must compare the two folders first.
// None of them is created by the getter.
std::filesystem::path ProgramFilesFolder();
void SetProgramFilesFolder(const std::filesystem::path& folder);
std::filesystem::path CommonAppDataFolder();
void SetCommonAppDataFolder(const std::filesystem::path& folder);
std::filesystem::path DesktopFolder();
void SetDesktopFolder(const std::filesystem::path& folder);
std::filesystem::path CommonDesktopFolder();
void SetCommonDesktopFolder(const std::filesystem::path& folder);

// Forgets every folder override: the next getter answers the default again.
void ResetFolders();

// The running launcher's version text (the build's project version unless set).
std::string Version();
void SetVersion(std::string version);

// From LC_ALL, LC_MESSAGES, then LANG (the first one set and not empty).
SystemLanguage GetSystemLanguage();

// Opens an http, https or mailto address with the desktop's handler (xdg-open, given the
// address as one argument; no shell). Other schemes, control characters and spaces are refused
// with a log line. Answers whether the handler was started.
bool OpenURL(std::string_view url);
// The program that opens addresses (tests point it at a recorder).
void SetUrlOpener(const std::filesystem::path& program);

// Asks the player to end after the current frame.
void Quit();
bool IsQuitRequested();
// Clears a quit request (tests that reuse the process).
void ResetQuit();

}  // namespace Application
}  // namespace engine
