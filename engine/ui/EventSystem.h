#pragma once
// The one event system of the process: the window (or a test) queues pointer and keyboard
// input here; the player delivers it at the start of the next frame, in order.
//
// A pointer position is in window pixels. The raycast walks the canvases' active graphics from
// the top (last drawn) down and takes the first raycast target under the point, skipping
// graphics below a canvas group that blocks nothing. Enter, exit, down, up and click go to the
// nearest object upwards from that graphic with an IPointerHandler; a pointer press selects it
// (when it is a selectable) or clears the selection. Keys and typed text go to the selected
// object; Tab (Shift+Tab) moves the selection to the next (previous) interactable input field.
#include <optional>
#include <string>

#include "engine/GameObject.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/Graphic.h"

namespace engine::EventSystem {

void QueuePointerMove(Vector2 position);
void QueuePointerDown(Vector2 position);
void QueuePointerUp(Vector2 position);
void QueueKey(KeyEvent key);
void QueueText(std::string utf8);
// Down and up at one point: a click.
void QueueClick(Vector2 position);

struct RaycastHit {
    Ref<Graphic> graphic;     // the graphic hit (empty: nothing)
    Ref<GameObject> handler;  // the object that receives the pointer events (may be empty)
};
RaycastHit Raycast(Vector2 position);

Ref<GameObject> CurrentSelected();
// Deselects the old selection and selects the new one (OnDeselect / OnSelect).
void SetSelected(Ref<GameObject> object);
Vector2 PointerPosition();

// Delivers the queued input (the player calls it once per frame).
void DeliverQueued();
// True when input was delivered in this frame.
bool HadInputThisFrame();
// Clicks delivered in this frame, as (down position, up position): the immediate-mode GUI's input.
struct Click {
    Vector2 down, up;
};
const std::vector<Click>& ClicksThisFrame();

// Forgets queued input, hover, press and selection (also done when the scene's generation changes).
void Reset();

}  // namespace engine::EventSystem
