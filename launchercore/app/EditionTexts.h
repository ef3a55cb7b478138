#pragma once
// The texts of the edition controller: localization keys, resolved when shown, and the fixed
// texts of the package, the download line, the install log and the desktop shortcut.
#include <string_view>

namespace launchercore::EditionTexts {

// Localization keys. The titles are used inside a format, so they hold no "{0}".
inline constexpr std::string_view DownloadingTitle = "edition.downloading";
inline constexpr std::string_view ExtractingTitle = "edition.extracting";
inline constexpr std::string_view UpdateFailedTitle = "edition.updateFailed";
// Why a package could not be installed.
inline constexpr std::string_view PackageRefusedText = "package.refused";
inline constexpr std::string_view NoSpaceText = "package.noSpace";
inline constexpr std::string_view InstallFailedText = "package.failed";

// Follows a title during the package install; "{0}" is the whole percent.
inline constexpr std::string_view PercentSuffix = " {0}%";

// The package: "<temporary-cache folder>/<edition name><PackageFileSuffix>", fetched from the
// package base address followed by PackageUrlName.
inline constexpr std::string_view PackageFileSuffix = ".package.zip";
inline constexpr std::string_view PackageUrlName = "package.zip";

// The download line: percent, AfterPercent, received "/" total, BeforeRate, rate, AfterRate.
inline constexpr std::string_view AfterPercent = "% - ";
inline constexpr std::string_view BeforeRate = " - ";
inline constexpr std::string_view AfterRate = "/s";

// Between a title and its text in the install log.
inline constexpr std::string_view LogSeparator = ": ";

// The desktop shortcut: an Internet-shortcut file named after the edition executable.
inline constexpr std::string_view ShortcutExtension = ".url";
inline constexpr std::string_view ShortcutHeader = "[InternetShortcut]";
inline constexpr std::string_view ShortcutTargetPrefix = "URL=file://";
inline constexpr std::string_view ShortcutFixedLine = "IconIndex=0";
inline constexpr std::string_view ShortcutIconPrefix = "IconFile=";

}  // namespace launchercore::EditionTexts
