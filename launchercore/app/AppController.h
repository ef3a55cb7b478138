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
    // The contact link ({0}: LinkArgument, percent-encoded) and the start-up usage event.
    static constexpr const char* ContactLinkFormat = "mailto:support@corvessa.example?subject={0}";
    static constexpr const char* DefaultLinkArgument = "Corvessa Launcher";
    static constexpr const char* StartupEvent = "launcher_started";

    // Set in the scene before the controller wakes; LinkButton may stay empty.
    engine::Ref<engine::GameObject> SignInScreenObject;
    engine::Ref<engine::Button> LinkButton;
    std::string LinkArgument = DefaultLinkArgument;
    engine::Ref<LoginPanel> SignInPanel;

    void OnLoggedIn();
    void ShowLogin();
    // Acts only when the value is false.
    void ShowLogin(bool value);
    void OpenLink();
    // The contact address OpenLink opens.
    std::string ContactLink() const;

protected:
    void Start() override;
    void OnDestroy() override;

private:
    engine::Ref<LoginPanel> subscribedPanel_;
    ChangedEvent::Token subscription_ = 0;
};

}  // namespace launchercore
