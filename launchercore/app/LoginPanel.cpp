/*
 * Runs the sign-in panel from its first showing to the handover to the main window. Show wires the
 * controls, fills the fields and ends by trying the remembered login; if that cannot be used or
 * fails, the form is left for typing, and a click or a submitted field goes through OnLoginClicked
 * to Login. Both ways hold signInInFlight_ and the busy overlay until AccountManager answers, and
 * both meet in CompleteLogin, which saves the session before the panel hides and Window is
 * initialized.
 */
#include "launchercore/app/LoginPanel.h"

// Must be defined before pcre2.h is included: it maps the unsuffixed PCRE2 names to the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <optional>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/JsonUtility.h"
#include "launchercore/app/AccountManager.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/SessionStore.h"

namespace launchercore {

namespace {

// Empty, or only white space of any script (spaces, tabs, no-break and ideographic spaces...):
// nothing a person would call an entry.
bool IsBlank(const std::string& text) {
    using Code = std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>;
    // Compiled on the first call and kept for later ones. \A and \z tie the pattern to the whole
    // text, so an empty text or a space and a tab match, while a space and a letter do not;
    // PCRE2_UCP widens \s to Unicode white space.
    static const Code blank = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(\A\s*\z)"), PCRE2_ZERO_TERMINATED,
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr),
                    &pcre2_code_free);
    }();
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(blank.get(), nullptr), &pcre2_match_data_free);
    // A match gives a count, no match or an error a negative code, so a text that cannot be
    // matched counts as not blank.
    return pcre2_match(blank.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(), nullptr) >= 0;
}

}  // namespace

void LoginPanel::Start() { Show(); }

void LoginPanel::Show() {
    // A second call while the panel is open must not wipe what was typed or start another
    // automatic sign-in. Hide clears the flag, so the next showing prepares everything again.
    if (Shown) return;
    Shown = true;
    ErrorText->SetKey({});
    Panel->SetActive(true);

    auto self = Self<LoginPanel>();
    // Show runs again after each Hide; without the removal every showing would add a listener, and
    // one click would call the handler several times.
    SignInButton->OnClick().RemoveAllListeners();
    SignInButton->OnClick().AddListener([self] {
        if (self) self->OnLoginClicked();
    });
    for (const auto& field : {EmailField, PasswordField}) {
        field->OnSubmit().RemoveAllListeners();
        field->OnSubmit().AddListener([self](const std::string&) {
            if (self) self->OnLoginClicked();
        });
    }
    LinkButton->OnClick().RemoveAllListeners();
    LinkButton->OnClick().AddListener([] { engine::Application::OpenURL(LocalizationManager::Instance().Get(LinkKey)); });

    // Selecting the current language before the listener is added loads nothing.
    LanguageDropdown->OnValueChanged().RemoveAllListeners();
    LanguageDropdown->SetValueWithoutNotify(AppInfo::IndexOfLanguage(LocalizationManager::Instance().CurrentLanguage()));
    LanguageDropdown->OnValueChanged().AddListener(
        [](int index) { LocalizationManager::Instance().Load(AppInfo::LanguageCodeAt(index)); });

    EmailField->SetText(StoredEmail());
    PasswordField->SetText({});

    if (MaskToggle) {
        MaskToggle->OnValueChanged().RemoveAllListeners();
        // Called by hand because SetIsOnWithoutNotify raises no event: field and toggle must both
        // start out masked.
        OnPasswordMaskChanged(true);
        MaskToggle->SetIsOnWithoutNotify(true);
        MaskToggle->OnValueChanged().AddListener([self](bool on) {
            if (self) self->OnPasswordMaskChanged(on);
        });
    }
    // Comes last, so that the form is wired and holds the stored e-mail if the automatic sign-in
    // leaves the user there.
    TryAutoLogin();
}

std::string LoginPanel::StoredEmail() {
    try {
        if (auto json = SessionStore::LoadProfile()) return engine::JsonUtility::FromJson<UserProfile>(*json).Email;
    } catch (const std::exception&) {
        // The entry's text is the user's data: name the fault only.
        engine::Debug::LogError("The stored profile cannot be read; it is removed");
        // Removing the entry keeps the next showing from failing on the same text; the e-mail
        // field then starts empty.
        SessionStore::SaveProfile(std::nullopt);
    }
    return {};
}

void LoginPanel::TryAutoLogin() {
    std::optional<std::string> email, password;
    SessionStore::TryGetSavedLogin(email, password);
    // Both parts must be present and not empty; an e-mail without a password, for example, leads
    // to the form and no request.
    const bool remembered = email && password && !email->empty() && !password->empty();
    if (!remembered || AccountManager::Instance().SignedOut()) {
        // Still remembered after a sign-out: the disk would not let it go.
        ShowForm(remembered ? NotForgottenKey : nullptr);
        return;
    }
    ShowBusy();
    // Set before the call, not after it: a callback that ran at once would clear the flag, and
    // setting it afterwards would block every later sign-in.
    signInInFlight_ = true;
    auto self = Self<LoginPanel>();
    AccountManager::Instance().Login(
        *email, *password,
        [self, email = *email, password = *password](bool) {
            // The panel may be gone when the answer arrives, so the handle is tested before any
            // member is touched. The login is captured by value, since the local optionals end
            // with this method.
            if (!self) return;
            self->signInInFlight_ = false;
            self->CompleteLogin(email, password, [self] {
                self->HideBusy();
                self->Hide();
                self->Window->Init();
            });
        },
        // Refused credentials are typed again on a bare form; an unavailable service is named.
        [self](SignInFailure failure) {
            if (!self) return;
            self->signInInFlight_ = false;
            self->ShowForm(failure == SignInFailure::Unavailable ? UnavailableKey : nullptr);
            engine::Debug::LogError(failure == SignInFailure::Unavailable
                                        ? "The automatic sign-in failed: the account service is unavailable"
                                        : "The automatic sign-in failed: the remembered sign-in was refused");
        });
}

// A null key clears the error text, so an earlier message does not stay on the form.
void LoginPanel::ShowForm(const char* errorKey) {
    Form->SetActive(true);
    HideBusy();
    ErrorText->SetKey(errorKey ? errorKey : "");
}

void LoginPanel::OnLoginClicked() {
    // Tested before the fields are read, so that pressing Enter again during a sign-in, the
    // automatic one included, neither changes the message nor sends a second request.
    if (signInInFlight_) return;
    const std::string email = EmailField->GetText(), password = PasswordField->GetText();
    // A password is whatever was typed, spaces too; an e-mail of spaces is none.
    const bool noEmail = IsBlank(email);
    if (noEmail || password.empty()) {
        // Blank e-mail and empty password give BothEmptyKey, blank e-mail with a password
        // EmailEmptyKey, and an e-mail without a password PasswordEmptyKey.
        ErrorText->SetKey(noEmail ? (password.empty() ? BothEmptyKey : EmailEmptyKey) : PasswordEmptyKey);
        return;
    }
    ErrorText->SetKey({});
    Login(email, password);
}

void LoginPanel::Login(const std::string& email, const std::string& password) {
    if (signInInFlight_) return;
    ShowBusy();
    signInInFlight_ = true;
    auto self = Self<LoginPanel>();
    AccountManager::Instance().Login(
        email, password,
        [self, email, password](bool) {
            if (!self) return;
            self->signInInFlight_ = false;
            self->HideBusy();
            self->CompleteLogin(email, password, [self] {
                self->HideBusy();
                // LoggedIn is raised while the panel still counts as shown, and before Window is
                // initialized; the automatic sign-in does not raise it.
                self->LoggedIn.Raise();
                self->Hide();
                self->Window->Init();
            });
        },
        // The failure's details went to the log already; the user sees the localized error only.
        [self](SignInFailure failure) {
            if (!self) return;
            self->signInInFlight_ = false;
            self->HideBusy();
            self->ErrorText->SetKey(failure == SignInFailure::Refused ? ErrorKey : UnavailableKey);
        });
}

// Shared end of both sign-ins. It calls the continuation itself before returning, also when the
// login could not be saved, so the caller's way into the main window does not depend on the disk.
void LoginPanel::CompleteLogin(const std::string& email, const std::string& password, const std::function<void()>& then) {
    AccountManager::Instance().SaveTokens();
    try {
        SessionStore::SaveLogin(email, password);
    } catch (const std::exception& e) {
        // The user is signed in; only the remembering failed.
        engine::Debug::LogError(std::string("The sign-in cannot be remembered on this device: ") + e.what());
    }
    then();
}

void LoginPanel::OnPasswordMaskChanged(bool on) {
    PasswordField->SetContentType(on ? engine::InputField::ContentType::Password : engine::InputField::ContentType::Standard);
    // The text already in the field is redrawn, so that the new masking shows at once and not only
    // at the next edit.
    PasswordField->ForceLabelUpdate();
}

void LoginPanel::Hide() {
    Shown = false;
    HideBusy();
    Panel->SetActive(false);
}

void LoginPanel::ShowBusy() {
    BusyOverlay->SetAlpha(1);
    BusyOverlay->SetBlocksRaycasts(true);
    BusyOverlay->SetInteractable(true);
}

// Alpha alone would leave an invisible overlay that still catches clicks, so blocking is switched
// off with it. Calling this twice does no harm, as the sign-in paths do.
void LoginPanel::HideBusy() {
    BusyOverlay->SetAlpha(0);
    BusyOverlay->SetBlocksRaycasts(false);
    BusyOverlay->SetInteractable(false);
}

}  // namespace launchercore
