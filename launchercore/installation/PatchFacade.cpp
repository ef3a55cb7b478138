/*
 * Loads an installation's saved settings into the configuration that the facade and its engine
 * share, and reports a refused file instead of letting the exception reach the caller.
 */
#include "launchercore/installation/PatchFacade.h"

#include <system_error>

#include "engine/Debug.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InstallLog.h"

namespace launchercore {

PatchFacade::PatchFacade(InstallConfig& config) : config_(config), engine_(config) {}

void PatchFacade::LoadSettings() {
    std::error_code error;
    if (!std::filesystem::exists(config_.SettingsFile, error)) return;
    try {
        InstallSettings settings = InstallSettings::ReadFile(config_.SettingsFile, config_.PassPhrase);
        settings.ApplyTo(config_);
        // Replaced last, so a throw while reading or applying leaves the earlier record in place.
        Settings = std::move(settings);
    } catch (const std::exception& e) {
        std::string message = "Settings file " + config_.SettingsFile.string() + " refused: " + e.what();
        try {
            InstallLog::Log(message, config_);
        } catch (const std::exception&) {
            engine::Debug::LogWarning(message);
        }
    }
}

}  // namespace launchercore
