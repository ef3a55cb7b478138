#pragma once
// The toolkit's part of the frame loop (used by the player and the event system).
#include <functional>

#include "engine/draw/DrawList.h"
#include "engine/ui/Graphic.h"

namespace engine::UiFrame {

// A graphic started a colour fade: frames go on changing until it ends.
void AddFading(Graphic& graphic);
// Every active, enabled graphic on a canvas, in drawing order, with its canvas's scale.
void ForEachDrawnGraphic(const std::function<void(Graphic&, float scale)>& visit);
// Cross-fades, then, when the scene's revision has risen (Scene::MarkChanged: a graphic, a
// transform, the hierarchy, input), selectable states and the canvases' draw list (meshes
// rebuilt where dirty). Idle frames rebuild nothing.
void Update();
// This frame's immediate-mode GUI list (drawn on top of the canvases).
DrawList& Current();
// The list last handed to the backend.
const DrawList& LastDrawn();
// Whether this frame's list differs from the last drawn one; if so it becomes the last drawn.
bool TakeIfChanged();
// Forgets the lists (also done when the scene's generation changes).
void Reset();

}  // namespace engine::UiFrame
