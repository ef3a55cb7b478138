#pragma once
// The sign-in panel: signs in at once with the remembered sign-in, otherwise shows the form;
// after a sign-in it hides itself and initialises the main window. Main thread only.
#include <string>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "launchercore/app/ChangedEvent.h"
#include "launchercore/foundation/LocalizedText.h"

namespace launchercore {

class MainWindow;

class LoginPanel : public engine::Component {
public:
    bool Shown = false;

    // Set in the scene before the panel wakes; MaskToggle may stay empty.
    engine::Ref<engine::CanvasGroup> BusyOverlay;
    engine::Ref<engine::GameObject> Panel;
    engine::Ref<engine::GameObject> Form;
    engine::Ref<engine::InputField> EmailField;
    engine::Ref<engine::InputField> PasswordField;
    engine::Ref<engine::Toggle> MaskToggle;
    engine::Ref<LocalizedText> ErrorText;
    engine::Ref<engine::Button> SignInButton;
    engine::Ref<engine::Button> LinkButton;
    engine::Ref<engine::Dropdown> LanguageDropdown;
    engine::Ref<MainWindow> Window;

    // Raised after a sign-in from the form, before the panel hides.
    ChangedEvent LoggedIn;

    void Show();
    void Hide();
    void TryAutoLogin();
    void OnLoginClicked();
    void OnPasswordMaskChanged(bool on);
    void Login(const std::string& email, const std::string& password);
    void ShowBusy();
    void HideBusy();

protected:
    void Start() override;
};

}  // namespace launchercore
