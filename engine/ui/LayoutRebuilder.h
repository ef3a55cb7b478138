#pragma once
// Brings the graphics below an object up to date now instead of at the end of the frame (after
// a language switch changed many texts, before measuring or drawing them).
#include "engine/GameObject.h"

namespace engine::LayoutRebuilder {

void ForceRebuildLayoutImmediate(GameObject& root);

}  // namespace engine::LayoutRebuilder
