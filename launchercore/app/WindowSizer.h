#pragma once
// Sizes the launcher's window when it starts: half the screen's width, and the height from
// the aspect ratio.
#include "engine/Component.h"

namespace launchercore {

class WindowSizer : public engine::Component {
public:
    static constexpr const char* LogSeparator = " | ";
    float AspectRatio = 4.0f / 3.0f;

protected:
    // An unknown screen width (0) or a ratio that is not a positive number changes nothing.
    void Start() override;
};

}  // namespace launchercore
