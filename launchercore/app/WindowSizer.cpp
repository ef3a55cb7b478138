/*
 * Halves the screen width, derives the height from the aspect ratio, logs both with the screen
 * density, and applies them as the window resolution.
 */
#include "launchercore/app/WindowSizer.h"

#include <cmath>

#include "engine/Debug.h"
#include "engine/Screen.h"
#include "launchercore/foundation/InvariantFormat.h"

namespace launchercore {

void WindowSizer::Start() {
    float width = engine::Screen::CurrentResolution().width * 0.5f;
    float height = width / AspectRatio;
    // Negated comparisons also reject NaN, and a zero ratio is caught as an infinite height. A
    // 1920 wide screen at 4:3 passes with 960 by 720.
    if (!(width >= 1) || !(height >= 1) || !std::isfinite(height)) return;
    float dpi = engine::Screen::Dpi();
    engine::Debug::Log("window " + InvariantFormat::FormatShortest(width) + LogSeparator +
                       InvariantFormat::FormatShortest(height) + LogSeparator + InvariantFormat::FormatShortest(dpi) +
                       LogSeparator + InvariantFormat::FormatShortest(dpi / 96));
    engine::Screen::SetResolution(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace launchercore
