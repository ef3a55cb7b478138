#pragma once
// Base of the widgets a user can point at, press and select. Its state (normal, highlighted,
// pressed, selected, disabled) follows the pointer, the selection and whether it is
// interactable (its own flag and every canvas group above); each change runs the state
// transition, which by default tints the target graphic with the colour block's colour.
#include "engine/Component.h"
#include "engine/ui/Event.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/Graphic.h"

namespace engine {

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;
};

class Selectable : public Component, public IPointerHandler, public ISelectHandler {
public:
    enum class Transition { None, ColorTint, SpriteSwap, Animation };
    enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable);
    // Its own flag and every canvas group above allow interaction.
    bool IsInteractable() const;

    const ColorBlock& Colors() const { return colors_; }
    void SetColors(const ColorBlock& colors);
    Transition GetTransition() const { return transition_; }
    void SetTransition(Transition transition) { transition_ = transition; }
    // Default: the graphic on the same object.
    Ref<Graphic> TargetGraphic() const { return targetGraphic_; }
    void SetTargetGraphic(Ref<Graphic> graphic);

    SelectionState CurrentSelectionState() const { return state_; }
    // Makes it the event system's selection.
    void Select();
    // Re-evaluates the state; runs the transition when it changed. The toolkit calls it on
    // every input event and once per frame.
    void UpdateSelectionState();

    void OnPointerEnter(const PointerEventData&) override;
    void OnPointerExit(const PointerEventData&) override;
    void OnPointerDown(const PointerEventData&) override;
    void OnPointerUp(const PointerEventData&) override;
    void OnSelect() override { UpdateSelectionState(); }
    void OnDeselect() override { UpdateSelectionState(); }

protected:
    virtual void DoStateTransition(SelectionState state, bool instant);
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    SelectionState Evaluate() const;

    bool interactable_ = true;
    ColorBlock colors_;
    Transition transition_ = Transition::ColorTint;
    Ref<Graphic> targetGraphic_;
    SelectionState state_ = SelectionState::Normal;
    bool pointerInside_ = false, pointerDown_ = false, transitionDone_ = false;
};

}  // namespace engine
