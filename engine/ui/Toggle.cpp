/*
 * Keeps a toggle's value, its check graphic and its group in step. Clicks and setters end in Set,
 * which returns early on an unchanged value; that also ends the recursion when a group switches
 * its other members off.
 */
#include "engine/ui/Toggle.h"

#include <algorithm>

namespace engine {

void Toggle::SetGroup(Ref<ToggleGroup> group) {
    if (group_) group_->Unregister(*this);
    group_ = std::move(group);
    if (group_) {
        group_->Register(*this);
        // Joining while on silently switches off the others.
        if (isOn_) group_->TurnOffOthers(*this, false);
    }
}

void Toggle::SetCheckGraphic(Ref<Graphic> graphic) {
    graphic_ = std::move(graphic);
    ShowCheck();
}

void Toggle::OnPointerClick(const PointerEventData&) {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    // Binds clicks only: SetIsOn(false) can still leave a group with none on.
    if (isOn_ && group_ && !group_->AllowSwitchOff()) return;
    SetIsOn(!isOn_);
}

void Toggle::OnDestroy() {
    if (group_) group_->Unregister(*this);
}

void Toggle::Set(bool on, bool notify) {
    if (on == isOn_) return;
    // Stored before the others go off, so their handlers already see this one on.
    isOn_ = on;
    if (on && group_) group_->TurnOffOthers(*this, notify);
    ShowCheck();
    if (notify) onValueChanged_.Invoke(isOn_);
}

void Toggle::ShowCheck() {
    if (graphic_) graphic_->CrossFadeColor({1, 1, 1, isOn_ ? 1.0f : 0.0f}, 0, true, true);
}

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(toggles_.begin(), toggles_.end(), [](const auto& t) { return t && t->IsOn(); });
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
    for (auto toggles = toggles_; const auto& t : toggles)
        if (t) notify ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
}

void ToggleGroup::Register(Toggle& toggle) {
    auto ref = toggle.Self<Toggle>();
    if (std::find(toggles_.begin(), toggles_.end(), ref) == toggles_.end()) toggles_.push_back(ref);
}

void ToggleGroup::Unregister(Toggle& toggle) {
    const void* target = &toggle;
    // Also sweeps out references that have gone null.
    std::erase_if(toggles_, [&](const auto& t) { return !t || static_cast<const void*>(t.Get()) == target; });
}

void ToggleGroup::TurnOffOthers(Toggle& on, bool notify) {
    // Loops over a copy, because a handler may change the group's membership.
    for (auto toggles = toggles_; const auto& t : toggles) {
        if (!t || t.Get() == &on || !t->IsOn()) continue;
        notify ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
    }
}

}  // namespace engine
