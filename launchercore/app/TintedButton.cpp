/*
 * Applies the state's colour to the extra graphic, then lets the base button do its own
 * transition. An inactive object skips the tint, and with it the check for a missing target.
 */
#include "launchercore/app/TintedButton.h"

#include "engine/GameObject.h"
#include "launchercore/foundation/Errors.h"

namespace launchercore {

void TintedButton::DoStateTransition(SelectionState state, bool instant) {
    auto object = GetGameObject();
    if (object && object->ActiveInHierarchy()) {
        if (!TintTarget) {
            // Scenes built in code add the button before they set its target: required from its start on.
            if (!HasStarted()) return Button::DoStateTransition(state, instant);
            throw InvalidOperationError("the tinted button on '" + Name() + "' has no tint target");
        }
        const engine::ColorBlock& block = Colors();
        engine::Color color{0, 0, 0, 1};
        switch (state) {
            case SelectionState::Normal: color = block.normalColor; break;
            case SelectionState::Highlighted: color = block.highlightedColor; break;
            case SelectionState::Pressed: color = block.pressedColor; break;
            case SelectionState::Selected: color = block.selectedColor; break;
            case SelectionState::Disabled: color = block.disabledColor; break;
        }
        // Outside ColorTint mode each state gives the normal colour, so the graphic does not react
        // to hovering or pressing. The multiplier applies in both cases, and an instant change
        // fades over 0.
        engine::Color tint = (GetTransition() == Transition::ColorTint ? color : block.normalColor) * block.colorMultiplier;
        TintTarget->CrossFadeColor(tint, instant ? 0 : block.fadeDuration, true, true);
    }
    Button::DoStateTransition(state, instant);
}

}  // namespace launchercore
