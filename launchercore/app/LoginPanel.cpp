#include "launchercore/app/LoginPanel.h"

namespace launchercore {

void LoginPanel::Start() { Show(); }
void LoginPanel::Show() {}
void LoginPanel::Hide() {}
void LoginPanel::TryAutoLogin() {}
void LoginPanel::OnLoginClicked() {}
void LoginPanel::OnPasswordMaskChanged(bool) {}
void LoginPanel::Login(const std::string&, const std::string&) {}
void LoginPanel::ShowBusy() {}
void LoginPanel::HideBusy() {}

}  // namespace launchercore
