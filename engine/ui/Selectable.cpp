/*
 * Turns pointer events, selection and interactability into one state and tints the target graphic
 * to match. The pointer handlers record a flag and call UpdateSelectionState, which asks Evaluate
 * for the state and runs DoStateTransition when it differs from the one shown. Nothing is painted
 * while the component is inactive or disabled, so OnEnable evaluates afresh.
 */
#include "engine/ui/Selectable.h"

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/ui/EventSystem.h"

namespace engine {

void Selectable::SetInteractable(bool interactable) {
    interactable_ = interactable;
    UpdateSelectionState();
}

bool Selectable::IsInteractable() const {
    auto object = GetGameObject();
    return interactable_ && object && CanvasGroup::AllowsInteraction(*object);
}

void Selectable::SetColors(const ColorBlock& colors) {
    colors_ = colors;
    // The state itself has not changed, so UpdateSelectionState would return early; the transition
    // is run directly to show the new colours at once.
    if (IsActiveAndEnabled()) DoStateTransition(state_, true);
}

void Selectable::SetTargetGraphic(Ref<Graphic> graphic) {
    targetGraphic_ = std::move(graphic);
    if (IsActiveAndEnabled()) DoStateTransition(state_, true);
}

void Selectable::Select() {
    if (auto object = GetGameObject()) EventSystem::SetSelected(object);
}

// The order of the tests is the priority. Leaving while pressed keeps pointerDown_ set, so coming
// back before the release shows Pressed again.
Selectable::SelectionState Selectable::Evaluate() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (pointerDown_ && pointerInside_) return SelectionState::Pressed;
    if (GetGameObject() == EventSystem::CurrentSelected()) return SelectionState::Selected;
    if (pointerInside_) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::UpdateSelectionState() {
    if (!IsActiveAndEnabled()) return;
    SelectionState next = Evaluate();
    if (next == state_ && transitionDone_) return;
    // Until a first transition has run since enabling, even an unchanged Normal is applied, and
    // without a fade.
    bool instant = !transitionDone_;
    state_ = next;
    transitionDone_ = true;
    DoStateTransition(state_, instant);
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
    if (!IsActiveAndEnabled() || transition_ != Transition::ColorTint || !targetGraphic_) return;
    Color color = state == SelectionState::Highlighted ? colors_.highlightedColor
                  : state == SelectionState::Pressed   ? colors_.pressedColor
                  : state == SelectionState::Selected  ? colors_.selectedColor
                  : state == SelectionState::Disabled  ? colors_.disabledColor
                                                       : colors_.normalColor;
    targetGraphic_->CrossFadeColor(color * colors_.colorMultiplier, instant ? 0 : colors_.fadeDuration, true, true);
}

void Selectable::Awake() {
    if (!targetGraphic_) targetGraphic_ = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    transitionDone_ = false;
    UpdateSelectionState();
}

// Drops the pointer flags so that a press held at this moment does not reappear as Pressed on
// enabling.
void Selectable::OnDisable() {
    pointerInside_ = pointerDown_ = false;
    transitionDone_ = false;
    state_ = SelectionState::Normal;
}

void Selectable::OnPointerEnter(const PointerEventData&) {
    pointerInside_ = true;
    UpdateSelectionState();
}

void Selectable::OnPointerExit(const PointerEventData&) {
    pointerInside_ = false;
    UpdateSelectionState();
}

void Selectable::OnPointerDown(const PointerEventData&) {
    pointerDown_ = true;
    UpdateSelectionState();
}

void Selectable::OnPointerUp(const PointerEventData&) {
    pointerDown_ = false;
    UpdateSelectionState();
}

}  // namespace engine
