#pragma once
// A button that also tints an extra graphic with its state colour (for example the label on
// top of the button's background), whatever the button's own transition mode.
#include "engine/ui/Button.h"

namespace launchercore {

class TintedButton : public engine::Button {
public:
    // Required: a state change after the button's start without it throws InvalidOperationError.
    engine::Ref<engine::Graphic> TintTarget;

protected:
    void DoStateTransition(SelectionState state, bool instant) override;
};

}  // namespace launchercore
