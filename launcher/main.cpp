// The launcher executable: opens its window and runs the frame loop.
//
//     launcher [--screenshot FILE]
//
// --screenshot writes the window's pixels to FILE once the first frames have settled, then quits.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/Debug.h"
#include "engine/Player.h"
#include "engine/render/WindowBackend.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launcher/PreviewScreen.h"

int main(int argc, char** argv) {
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--screenshot FILE]\n", argv[0]);
            return 2;
        }
    }
    bool debugTools = false;
    try {
        debugTools = launchercore::DeploymentConfig::Current().DebugTools;
    } catch (const std::exception& e) {
        engine::Debug::LogWarning(std::string("no deployment settings, debug tools off: ") + e.what());
    }
    try {
        auto window = std::make_unique<engine::render::WindowBackend>("Corvessa");
        if (screenshot) window->RequestScreenshot(screenshot);
        engine::Player::SetRenderBackend(std::move(window));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launcher: %s\n", e.what());
        return 1;
    }
    launcher::preview::Build(debugTools);
    int code = engine::Player::Run();
    engine::Player::SetRenderBackend(nullptr);
    return code;
}
