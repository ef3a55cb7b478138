#pragma once
// The texts of the edition controller: localization keys, resolved when shown, and the fixed
// texts of the package, the download line, the install log and the desktop shortcut.
#include <string_view>

namespace launchercore::EditionTexts {

// Localization keys. The titles are used inside a format, so they hold no "{0}".
inline constexpr std::string_view DownloadingTitle = "edition.downloading";
inline constexpr std::string_view ExtractingTitle = "edition.extracting";
inline constexpr std::string_view UpdateFailedTitle = "edition.updateFailed";
// Told in place of a download's rate once its server has sent nothing for a while.
inline constexpr std::string_view WaitingForServer = "edition.waitingForServer";
// Plain-language messages of the card after a failure (the technical detail goes to the logs).
// A package install that failed, by its cause (FailureCause); Install again is offered.
inline constexpr std::string_view DownloadFailed = "edition.failure.download";  // no answer, or the transfer broke off
inline constexpr std::string_view ServerRefused = "edition.failure.serverRefused";
inline constexpr std::string_view NoPermission = "edition.failure.noPermission";
inline constexpr std::string_view NoSpace = "edition.failure.noSpace";
inline constexpr std::string_view Damaged = "edition.failure.damaged";
inline constexpr std::string_view PackageRefused = "edition.failure.packageRefused";
inline constexpr std::string_view InsecureAddress = "edition.failure.insecureAddress";
inline constexpr std::string_view ExtractFailed = "edition.failure.extract";  // any other cause
// An update that failed, by its cause; Update again, Play and Uninstall are offered.
inline constexpr std::string_view UpdateUnreachable = "edition.failure.updateUnreachable";
inline constexpr std::string_view UpdateServerRefused = "edition.failure.updateServerRefused";
inline constexpr std::string_view UpdateNoPermission = "edition.failure.updateNoPermission";
inline constexpr std::string_view UpdateNoSpace = "edition.failure.updateNoSpace";
inline constexpr std::string_view UpdateDamaged = "edition.failure.updateDamaged";
inline constexpr std::string_view UpdateFailed = "edition.failure.update";  // any other cause
inline constexpr std::string_view UpdateFailures[] = {UpdateUnreachable, UpdateServerRefused, UpdateNoPermission,
                                                      UpdateNoSpace,     UpdateDamaged,       UpdateFailed};
// The patch list could not be asked whether an update is available; Play, Check again and
// Uninstall are offered.
inline constexpr std::string_view UpdateCheckFailed = "edition.failure.updateCheck";
inline constexpr std::string_view LaunchFailed = "edition.failure.launch";
inline constexpr std::string_view VersionUnreadable = "edition.failure.versionUnreadable";
// An update was cut short and its originals could not be put back: Update again and Uninstall.
inline constexpr std::string_view Interrupted = "edition.failure.interrupted";
// An uninstall that could not delete everything offers Uninstall again: it deleted the
// installed-version file (the edition is not installed) but not all the rest, or it could not
// delete the installed-version file, and then nothing (the edition stays as it was).
inline constexpr std::string_view UninstallIncomplete = "edition.failure.uninstall";
inline constexpr std::string_view UninstallFailed = "edition.failure.uninstallFailed";
inline constexpr std::string_view ShortcutNotRemoved = "edition.failure.shortcut";

inline bool IsUninstallFailure(std::string_view key) { return key == UninstallIncomplete || key == UninstallFailed; }

// The label of the button that asks the patch list again.
inline constexpr std::string_view CheckAgain = "edition.checkAgain";

inline bool IsUpdateFailure(std::string_view key) {
    for (std::string_view failure : UpdateFailures)
        if (key == failure) return true;
    return false;
}

// Between a title and its percent during the package install.
inline constexpr std::string_view BeforePercent = " ";

// The package: "<temporary-cache folder>/<edition name><PackageFileSuffix>", fetched from the
// package base address followed by PackageUrlName.
inline constexpr std::string_view PackageFileSuffix = ".package.zip";
inline constexpr std::string_view PackageUrlName = "package.zip";

// The download line: percent, AfterPercent, received "/" total, then, once there is a rate,
// BeforeRate, rate, AfterRate; while the download is stalled, BeforeRate and the waiting text
// in the rate's place. The package line ends the same way while its download is stalled.
inline constexpr std::string_view AfterPercent = " - ";
inline constexpr std::string_view BeforeRate = " - ";
inline constexpr std::string_view AfterRate = "/s";

// Between a title and its text in the install log.
inline constexpr std::string_view LogSeparator = ": ";

// The desktop shortcut: a desktop entry named after the edition folder and showing the edition
// executable's name, with the games icon of the desktop's icon theme (a program file carries no
// icon here).
inline constexpr std::string_view ShortcutExtension = ".desktop";
inline constexpr std::string_view ShortcutIcon = "applications-games";

}  // namespace launchercore::EditionTexts
