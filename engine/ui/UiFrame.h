#pragma once
// The toolkit's part of the frame loop (used by the player and the event system).
#include <functional>

#include "engine/ui/DrawList.h"
#include "engine/ui/Graphic.h"

namespace engine::UiFrame {

// Every active, enabled graphic on a canvas, in drawing order, with its canvas's scale.
void ForEachDrawnGraphic(const std::function<void(Graphic&, float scale)>& visit);
// Selectable states, cross-fades, then the canvases' draw list (meshes rebuilt where dirty).
void Update();
// The list being built in this frame (the immediate-mode GUI appends to it).
DrawList& Current();
// The list last handed to the backend.
const DrawList& LastDrawn();
// Whether this frame's list differs from the last drawn one; if so it becomes the last drawn.
bool TakeIfChanged();
// Forgets the lists (tests that rebuild the scene).
void Reset();

}  // namespace engine::UiFrame
