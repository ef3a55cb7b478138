#pragma once
// The texts of the edition controller: localization keys, resolved when shown, and the fixed
// texts of the package, the download line, the install log and the desktop shortcut.
#include <string_view>

namespace launchercore::EditionTexts {

// Localization keys. The titles are used inside a format, so they hold no "{0}".
inline constexpr std::string_view DownloadingTitle = "edition.downloading";
inline constexpr std::string_view ExtractingTitle = "edition.extracting";
inline constexpr std::string_view UpdateFailedTitle = "edition.updateFailed";
// Plain-language messages of the card after a failure (the technical detail goes to the logs).
inline constexpr std::string_view DownloadFailed = "edition.failure.download";
inline constexpr std::string_view InsecureAddress = "edition.failure.insecureAddress";
inline constexpr std::string_view ExtractFailed = "edition.failure.extract";
inline constexpr std::string_view PackageRefused = "edition.failure.packageRefused";
inline constexpr std::string_view NoSpace = "edition.failure.noSpace";
inline constexpr std::string_view UpdateFailed = "edition.failure.update";
inline constexpr std::string_view LaunchFailed = "edition.failure.launch";
inline constexpr std::string_view VersionUnreadable = "edition.failure.versionUnreadable";

// Between a title and its percent during the package install.
inline constexpr std::string_view BeforePercent = " ";

// The package: "<temporary-cache folder>/<edition name><PackageFileSuffix>", fetched from the
// package base address followed by PackageUrlName.
inline constexpr std::string_view PackageFileSuffix = ".package.zip";
inline constexpr std::string_view PackageUrlName = "package.zip";

// The download line: percent, AfterPercent, received "/" total, BeforeRate, rate, AfterRate.
inline constexpr std::string_view AfterPercent = " - ";
inline constexpr std::string_view BeforeRate = " - ";
inline constexpr std::string_view AfterRate = "/s";

// Between a title and its text in the install log.
inline constexpr std::string_view LogSeparator = ": ";

// The desktop shortcut: a desktop entry named after the edition executable, shown with the
// games icon of the desktop's icon theme (a program file carries no icon here).
inline constexpr std::string_view ShortcutExtension = ".desktop";
inline constexpr std::string_view ShortcutIcon = "applications-games";

}  // namespace launchercore::EditionTexts
