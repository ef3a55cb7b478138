// The launcher executable: reads the deployment settings (which put the TLS policy in force),
// opens its window, builds the launcher's scene and runs the frame loop until it quits. Settings
// that are missing or refused end it at once, with the reason on standard error and, when there
// is a display, in a small window in the user's language.
//
//     launcher [--data-folder DIR] [--screenshot FILE]
//
// The deployment settings are the file named by CORVESSA_DEPLOYMENT, else deployment.json
// beside the executable. --data-folder moves the player's data folder (editions are installed
// beside it) while the texts stay beside the executable. --screenshot writes the window's
// pixels to FILE once the first frames have settled, then quits.
#include <SDL.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "engine/player/Player.h"
#include "engine/render/WindowBackend.h"
#include "launcher/LauncherScene.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/LocalizationManager.h"

namespace {

using launchercore::LocalizationManager;

// Why the settings cannot be used, for a person: the setting at fault, not the technical detail.
std::string StartupErrorText(const std::exception& error) {
    const LocalizationManager& texts = LocalizationManager::Instance();
    std::string text;
    if (auto* setting = dynamic_cast<const launchercore::DeploymentSettingError*>(&error))
        text = texts.Format(setting->Missing() ? "startup.settingMissing" : "startup.settingInvalid",
                            setting->Setting());
    else if (dynamic_cast<const launchercore::FileNotFoundError*>(&error))
        text = texts.Get("startup.settingsNotFound");
    else
        text = texts.Get("startup.settingsUnreadable");
    return text + "\n\n" + texts.Get("startup.advice");
}

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// Started from a desktop icon, standard error is seen by nobody: the window says it too. It
// waits for the user; without a display there is none to wait for.
void ReportUnusableSettings(const std::exception& error) {
    std::fprintf(stderr, "launcher: no usable deployment settings: %s\n", error.what());
    if (!HasDisplay()) return;
    const std::string text = StartupErrorText(error);
    // The window draws in the character set of the user's locale; where that locale is not
    // installed, UTF-8 still draws the text whole.
    if (!std::setlocale(LC_ALL, "")) ::setenv("LC_ALL", "C.UTF-8", 1);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Corvessa", text.c_str(), nullptr) != 0)
        std::fprintf(stderr, "launcher: the error window cannot be shown: %s\n", SDL_GetError());
}

}  // namespace

int main(int argc, char** argv) {
    const char* screenshot = nullptr;
    const char* dataFolder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--data-folder") == 0 && i + 1 < argc) {
            dataFolder = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--data-folder DIR] [--screenshot FILE]\n", argv[0]);
            return 2;
        }
    }
    try {
        if (dataFolder) launcher::LauncherScene::MoveDataFolder(dataFolder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launcher: %s\n", e.what());
        return 1;
    }
    try {
        launchercore::DeploymentConfig::Current();
    } catch (const std::exception& e) {
        ReportUnusableSettings(e);
        return 1;
    }
    try {
        auto window = std::make_unique<engine::render::WindowBackend>("Corvessa");
        if (screenshot) window->RequestScreenshot(screenshot);
        engine::Player::SetRenderBackend(std::move(window));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launcher: %s\n", e.what());
        return 1;
    }
    launcher::LauncherScene::Load();
    int code = engine::Player::Run();
    engine::Player::SetRenderBackend(nullptr);
    return code;
}
