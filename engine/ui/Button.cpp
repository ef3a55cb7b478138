/*
 * Invokes the click listeners, ignoring presses while inactive, disabled or not interactable.
 */
#include "engine/ui/Button.h"

namespace engine {

void Button::Press() {
    if (IsActiveAndEnabled() && IsInteractable()) onClick_.Invoke();
}

}  // namespace engine
