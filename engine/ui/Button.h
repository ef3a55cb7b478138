#pragma once
#include "engine/ui/Selectable.h"

namespace engine {

// A selectable that raises OnClick when clicked while interactable.
class Button : public Selectable {
public:
    Event<>& OnClick() { return onClick_; }
    void OnPointerClick(const PointerEventData&) override { Press(); }
    // What a click does: raises OnClick when active and interactable.
    void Press();

private:
    Event<> onClick_;
};

}  // namespace engine
