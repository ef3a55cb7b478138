#pragma once
// The immediate-mode GUI, for a component's OnGUI: controls drawn at pixel rects of the
// window, on top of every canvas, for this frame only. Clicks come from the same input as the
// canvases: a button answers true in the frame in which a press and its release both fell
// inside its rect.
#include <string_view>

#include "engine/UiMath.h"

namespace engine::GUI {

bool Button(Rect rect, std::string_view text);
void Label(Rect rect, std::string_view text);

}  // namespace engine::GUI
