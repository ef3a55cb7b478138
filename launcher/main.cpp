// The launcher executable: reads the deployment settings (which put the TLS policy in force),
// opens its window, builds the launcher's scene and runs the frame loop until it quits.
//
//     launcher [--data-folder DIR] [--screenshot FILE]
//
// The deployment settings are the file named by CORVESSA_DEPLOYMENT, else deployment.json
// beside the executable. --data-folder moves the player's data folder (editions are installed
// beside it) while the texts stay beside the executable. --screenshot writes the window's
// pixels to FILE once the first frames have settled, then quits.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/Player.h"
#include "engine/render/WindowBackend.h"
#include "launcher/LauncherScene.h"
#include "launchercore/foundation/DeploymentConfig.h"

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
        launchercore::DeploymentConfig::Current();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launcher: no usable deployment settings: %s\n", e.what());
        return 1;
    }
    try {
        if (dataFolder) launcher::LauncherScene::MoveDataFolder(dataFolder);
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
