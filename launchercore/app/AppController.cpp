/*
 * Start and the sign-in, login and link handlers do nothing here.
 */
#include "launchercore/app/AppController.h"

namespace launchercore {

void AppController::Start() {}
void AppController::OnLoggedIn() {}
void AppController::ShowLogin() {}
void AppController::ShowLogin(bool) {}
void AppController::OpenLink() {}

}  // namespace launchercore
