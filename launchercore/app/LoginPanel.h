#pragma once
// The sign-in panel: signs in at once with the remembered sign-in, otherwise shows the form;
// after a sign-in it hides itself and initialises the main window. After a sign-out it never
// signs in from the remembered sign-in again in the same run. Main thread only.
#include <functional>
#include <string>

#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "launchercore/app/ChangedEvent.h"
#include "launchercore/foundation/LocalizedText.h"

namespace launchercore {

class MainWindow;

class LoginPanel : public engine::Component {
public:
    // Localization keys: the sign-in errors (credentials refused; service unavailable; signed
    // out, but the remembered sign-in could not be forgotten), and the link button's address
    // (one per language).
    static constexpr const char* ErrorKey = "login.error";
    static constexpr const char* UnavailableKey = "login.unavailable";
    static constexpr const char* NotForgottenKey = "login.notForgotten";
    // The form was sent with the e-mail, the password or both empty.
    static constexpr const char* EmailEmptyKey = "login.emailEmpty";
    static constexpr const char* PasswordEmptyKey = "login.passwordEmpty";
    static constexpr const char* BothEmptyKey = "login.bothEmpty";
    static constexpr const char* LinkKey = "link.website";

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

    // Shows the panel, wires its widgets and signs in with the remembered sign-in when there is
    // one; does nothing while shown.
    void Show();
    void Hide();
    void TryAutoLogin();
    // The sign-in button and Enter in either field; ignored while a sign-in is in flight. An
    // empty field is named on the form and nothing is sent.
    void OnLoginClicked();
    void OnPasswordMaskChanged(bool on);
    void Login(const std::string& email, const std::string& password);
    void ShowBusy();
    void HideBusy();
    bool SignInInFlight() const { return signInInFlight_; }

protected:
    void Start() override;

private:
    // Stores the session and remembers the sign-in on this device, then continues.
    void CompleteLogin(const std::string& email, const std::string& password, const std::function<void()>& then);
    std::string StoredEmail();
    // The form, waiting for the user, with the error of this key (empty: none).
    void ShowForm(const char* errorKey);

    bool signInInFlight_ = false;
};

}  // namespace launchercore
