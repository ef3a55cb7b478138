/*
 * Hands the launcher's calls to the engine, adding the arguments it knows itself, such as the
 * install folder. Facade and engine hold the same configuration object by reference, so values
 * LoadSettings applies are what later engine calls see.
 */
#include "launchercore/installation/InstallerFacade.h"

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InstallLog.h"

namespace launchercore {

InstallerFacade::InstallerFacade(InstallConfig& config) : config_(config), engine_(config) {}

std::filesystem::path InstallerFacade::InstallDir() const { return engine_.InstallDir(); }

bool InstallerFacade::NeedsInstall() const { return engine_.NeedsInstall(); }

InstallResult InstallerFacade::Install() { return engine_.Install(); }

void InstallerFacade::VerifyFiles() { engine_.VerifyFiles(false); }

void InstallerFacade::InstallOrVerify() { engine_.InstallOrVerify(); }

InstallResult InstallerFacade::RepairFromArchive() { return engine_.RepairFromArchive(InstallDir()); }

InstallResult InstallerFacade::CreateShortcut() {
    // With an empty ShortcutName the flag is false and the link takes the file name of
    // ExecutablePath.
    return engine_.CreateShortcut(InstallDir(), !config_.ShortcutName.empty());
}

void InstallerFacade::LoadSettings() {
    try {
        if (!FileSystemUtil::FileExists(config_.SettingsFile))
            throw FileNotFoundError("No settings file at " + config_.SettingsFile.string());
        // Reading into a local keeps Settings and the configuration as they were when the file
        // cannot be read. Settings takes it over last, since ApplyTo still needs it.
        InstallSettings loaded = InstallSettings::ReadFile(config_.SettingsFile, config_.PassPhrase);
        loaded.ApplyTo(config_);
        Settings = std::move(loaded);
    } catch (const std::exception& e) {
        // Logging can throw too, and an exception leaving this handler would reach the caller.
        try {
            InstallLog::Log(e.what(), config_);
        } catch (const std::exception&) {
            // Nothing else to tell; the configuration is unchanged either way.
        }
    }
}

}  // namespace launchercore
