#pragma once
// An on/off selectable. In a toggle group, turning one on turns the others off first (their
// "off" is raised before its "on"); without AllowSwitchOff the one that is on stays on when
// clicked. The optional graphic (a check mark) shows while it is on.
#include <vector>

#include "engine/ui/Selectable.h"

namespace engine {

class ToggleGroup;

class Toggle : public Selectable {
public:
    bool IsOn() const { return isOn_; }
    // Raises OnValueChanged when the value changes.
    void SetIsOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }
    Event<bool>& OnValueChanged() { return onValueChanged_; }

    Ref<ToggleGroup> Group() const { return group_; }
    void SetGroup(Ref<ToggleGroup> group);
    Ref<Graphic> CheckGraphic() const { return graphic_; }
    void SetCheckGraphic(Ref<Graphic> graphic);

    void OnPointerClick(const PointerEventData&) override;

protected:
    void OnDestroy() override;

private:
    void Set(bool on, bool notify);
    void ShowCheck();

    bool isOn_ = false;
    Ref<ToggleGroup> group_;
    Ref<Graphic> graphic_;
    Event<bool> onValueChanged_;
};

class ToggleGroup : public Component {
public:
    bool AllowSwitchOff() const { return allowSwitchOff_; }
    void SetAllowSwitchOff(bool allow) { allowSwitchOff_ = allow; }
    bool AnyTogglesOn() const;
    void SetAllTogglesOff(bool notify = true);

private:
    friend class Toggle;
    void Register(Toggle& toggle);
    void Unregister(Toggle& toggle);
    void TurnOffOthers(Toggle& on, bool notify);

    bool allowSwitchOff_ = false;
    std::vector<Ref<Toggle>> toggles_;
};

}  // namespace engine
