#pragma once
// The window a signed-in user sees: two edition tabs, one card showing the selected edition
// (status, installed version, action buttons, busy indicator, progress panels), sign-out, two
// link buttons and a language drop-down. Main thread only.
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "launchercore/foundation/ILocalizable.h"

namespace launchercore {

class EditionController;
class LoginPanel;
class ProgressBar;

class MainWindow : public engine::Component, public ILocalizable {
public:
    bool Initialised = false;
    engine::Ref<EditionController> ShownController;

    // Set in the scene before the window wakes.
    engine::Ref<engine::GameObject> Content;
    engine::Ref<engine::Toggle> FirstTab;
    engine::Ref<engine::GameObject> FirstTabHighlight;
    engine::Ref<engine::Toggle> SecondTab;
    engine::Ref<engine::GameObject> SecondTabHighlight;
    engine::Ref<engine::Button> LogoutButton;
    engine::Ref<engine::Button> FirstLinkButton;
    engine::Ref<engine::Button> SecondLinkButton;
    engine::Ref<LoginPanel> SignInPanel;
    engine::Ref<engine::GameObject> SecondTabHighlight2;
    engine::Ref<EditionController> SecondTabController;
    engine::Ref<engine::GameObject> FirstTabHighlight2;
    engine::Ref<EditionController> FirstTabController;
    engine::Ref<engine::Text> InstalledVersionText;
    engine::Ref<engine::GameObject> UpdatePanel;
    engine::Ref<ProgressBar> UpdateOverallBar;
    engine::Ref<ProgressBar> UpdateStepBar;
    engine::Ref<engine::Button> UpdateButton;
    engine::Ref<engine::Button> LaunchButton;
    engine::Ref<engine::Button> UninstallButton;
    engine::Ref<engine::GameObject> PackagePanel;
    engine::Ref<ProgressBar> PackageBar;
    engine::Ref<engine::Button> InstallButton;
    engine::Ref<engine::GameObject> BusyIndicator;
    engine::Ref<engine::Text> StatusText;
    engine::Ref<engine::Dropdown> LanguageDropdown;

    void Init();
    void Refresh() override;
    void RefreshState();
    void Show();
    void Hide();
    void ShowBusy();
    void HideBusy();

    void OnInstallClicked();
    void OnUpdateClicked();
    void OnLaunchClicked();
    void OnUninstallClicked();
    void OnFirstTabChanged(bool isOn);
    void OnSecondTabChanged(bool isOn);
    void OnLogoutClicked();
    void OpenFirstLink();
    void OpenSecondLink();
    void OnLanguageChanged(int index);

protected:
    void Start() override;
};

}  // namespace launchercore
