#include "launchercore/app/AppController.h"

#include "engine/Application.h"
#include "engine/WebRequest.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/foundation/AppInfo.h"

namespace launchercore {

void AppController::Start() {
    AppInfo::TrackEvent(StartupEvent);
    if (LinkButton) {
        LinkButton->OnClick().RemoveAllListeners();
        LinkButton->OnClick().AddListener([self = Self<AppController>()] {
            if (self) self->OpenLink();
        });
    }
    // One subscription however often this runs.
    if (subscribedPanel_) subscribedPanel_->LoggedIn.Remove(subscription_);
    subscribedPanel_ = SignInPanel;
    subscription_ = SignInPanel->LoggedIn.Add([self = Self<AppController>()] {
        if (self) self->OnLoggedIn();
    });
}

void AppController::OnDestroy() {
    if (subscribedPanel_) subscribedPanel_->LoggedIn.Remove(subscription_);
}

void AppController::OnLoggedIn() {
    SignInPanel->Hide();
    SignInScreenObject->SetActive(false);
}

void AppController::ShowLogin() {
    SignInScreenObject->SetActive(true);
    SignInPanel->Show();
}

void AppController::ShowLogin(bool value) {
    if (!value) ShowLogin();
}

std::string AppController::ContactLink() const {
    std::string link = ContactLinkFormat;
    link.replace(link.find("{0}"), 3, engine::WebRequest::EscapeURL(LinkArgument));
    return link;
}

void AppController::OpenLink() { engine::Application::OpenURL(ContactLink()); }

}  // namespace launchercore
