#pragma once
// The start-up component of the sign-in screen: records the start-up event, wires the contact
// link and reacts to a sign-in from the form. Main thread only.
#include <string>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "launchercore/app/ChangedEvent.h"

namespace launchercore {

class LoginPanel;

class AppController : public engine::Component {
public:
    // Set in the scene before the controller wakes; LinkButton may stay empty.
    engine::Ref<engine::GameObject> SignInScreenObject;
    engine::Ref<engine::Button> LinkButton;
    std::string LinkArgument;
    engine::Ref<LoginPanel> SignInPanel;

    void OnLoggedIn();
    void ShowLogin();
    void ShowLogin(bool value);
    void OpenLink();

protected:
    void Start() override;
};

}  // namespace launchercore
