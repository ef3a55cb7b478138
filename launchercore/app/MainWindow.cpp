#include "launchercore/app/MainWindow.h"

namespace launchercore {

void MainWindow::Start() {}
void MainWindow::Init() {}
void MainWindow::Refresh() { RefreshState(); }
void MainWindow::RefreshState() {}
void MainWindow::Show() {}
void MainWindow::Hide() {}
void MainWindow::ShowBusy() {}
void MainWindow::HideBusy() {}
void MainWindow::OnInstallClicked() {}
void MainWindow::OnUpdateClicked() {}
void MainWindow::OnLaunchClicked() {}
void MainWindow::OnUninstallClicked() {}
void MainWindow::OnFirstTabChanged(bool) {}
void MainWindow::OnSecondTabChanged(bool) {}
void MainWindow::OnLogoutClicked() {}
void MainWindow::OpenFirstLink() {}
void MainWindow::OpenSecondLink() {}
void MainWindow::OnLanguageChanged(int) {}

}  // namespace launchercore
