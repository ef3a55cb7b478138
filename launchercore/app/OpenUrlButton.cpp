/*
 * Makes a click on the button of its own object open the address, and throws at the start if there
 * is no button.
 */
#include "launchercore/app/OpenUrlButton.h"

#include "engine/Application.h"
#include "engine/ui/Button.h"
#include "launchercore/foundation/Errors.h"

namespace launchercore {

void OpenUrlButton::Start() {
    auto button = GetComponent<engine::Button>();
    if (!button) throw InvalidOperationError("the link button on '" + Name() + "' has no button");
    button->OnClick().RemoveAllListeners();
    button->OnClick().AddListener([self = Self<OpenUrlButton>()] {
        // Url is read at the click, so a later change counts.
        if (self) engine::Application::OpenURL(self->Url);
    });
}

}  // namespace launchercore
