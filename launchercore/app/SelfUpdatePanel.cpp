#include "launchercore/app/SelfUpdatePanel.h"

namespace launchercore {

void SelfUpdatePanel::Start() {}
void SelfUpdatePanel::OnVersionChecked(bool) {}

}  // namespace launchercore
