#pragma once
// The window a signed-in user sees: two edition tabs, one card showing the selected edition
// (status, installed version, the failure of its last operation, action buttons, busy
// indicator, progress panels), sign-out, two link buttons and a language drop-down. Main thread
// only.
#include <string_view>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "launchercore/app/ChangedEvent.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/foundation/ILocalizable.h"
#include "launchercore/foundation/LocalizableText.h"

namespace launchercore {

class EditionController;
class ProgressBar;

class MainWindow : public engine::Component, public ILocalizable {
public:
    // Localization keys of the status line, one per edition state.
    static constexpr std::string_view CheckingKey = "mainwindow.status.checking";
    static constexpr std::string_view NotInstalledKey = "mainwindow.status.notInstalled";
    static constexpr std::string_view InstallingKey = "mainwindow.status.installing";
    static constexpr std::string_view UpdateAvailableKey = "mainwindow.status.updateAvailable";
    static constexpr std::string_view UpdatingKey = "mainwindow.status.updating";
    static constexpr std::string_view ReadyKey = "mainwindow.status.ready";
    static constexpr std::string_view WaitingKey = "mainwindow.status.waiting";
    // Localization keys of the Install and Update buttons' labels; after a failure of the same
    // operation they offer to try again.
    static constexpr std::string_view InstallKey = "scene.main.install";
    static constexpr std::string_view InstallAgainKey = "scene.main.installAgain";
    static constexpr std::string_view UpdateKey = "scene.main.update";
    static constexpr std::string_view UpdateAgainKey = "scene.main.updateAgain";
    // The Uninstall button's; after an uninstall that could not delete everything it offers to try
    // again.
    static constexpr std::string_view UninstallKey = "scene.main.uninstall";
    static constexpr std::string_view UninstallAgainKey = "scene.main.uninstallAgain";
    // The space between Update and Play when both are offered.
    static constexpr float ButtonGap = 16;
    // Localization keys of the two link addresses (each language may link to its own page); the
    // first is the sign-in panel's link.
    static constexpr std::string_view FirstLinkKey = LoginPanel::LinkKey;
    static constexpr std::string_view SecondLinkKey = "link.support";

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
    // Offered beside Play after an update check that failed: asks the patch list again.
    engine::Ref<engine::Button> CheckButton;
    engine::Ref<engine::GameObject> BusyIndicator;
    engine::Ref<engine::Text> StatusText;
    // The shown edition's failure, in plain words, in place of the status line (which is then
    // empty); hidden when there is none.
    engine::Ref<engine::Text> FailureText;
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
    void OnCheckClicked();
    void OnFirstTabChanged(bool isOn);
    void OnSecondTabChanged(bool isOn);
    void OnLogoutClicked();
    void OpenFirstLink();
    void OpenSecondLink();
    void OnLanguageChanged(int index);

    // Copy the shown edition's package or update progress into the bars once per frame.
    engine::Coroutine PackageProgressRoutine();
    engine::Coroutine UpdateProgressRoutine();

protected:
    void Start() override;
    void OnDestroy() override;

private:
    // Whether the controller has started (its facades exist).
    static bool HasStarted(const engine::Ref<EditionController>& controller);
    void SelectTab(const engine::Ref<EditionController>& controller);
    void OpenLink(std::string_view key);
    // After a failed update Play is offered beside Update; otherwise it takes Update's place.
    void PlaceLaunchButton(bool besideUpdate);
    // Replaces every click handler of the button with the member.
    void Wire(engine::Button& button, void (MainWindow::*handler)());
    // The window listens to one model at a time: subscribing drops the earlier subscription.
    void Subscribe(const engine::Ref<EditionController>& controller);
    void Unsubscribe();

    engine::Ref<EditionController> subscribed_;
    ChangedEvent::Token refreshToken_ = 0;
    // The update's main bar keeps its last title while the update names none; a new update begins
    // without it.
    LocalizableText overallTitle_;
};

}  // namespace launchercore
