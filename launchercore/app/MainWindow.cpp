/*
 * Keeps one edition's card on screen and turns its buttons into calls on that edition's
 * controller. Init binds the widgets and subscribes to the second tab's controller; after that a
 * change raised by the shown model, a tab switch or a call to Refresh ends in RefreshState, which
 * rebuilds the card from the model's state and failure key. During an install or update a
 * coroutine copies the progress into the bars frame by frame, until the next rebuild stops it.
 * ShownController and the subscription belong together: Init and SelectTab change both.
 */
#include "launchercore/app/MainWindow.h"

#include <optional>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "launchercore/app/AccountManager.h"
#include "launchercore/app/EditionController.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/LocalizedText.h"

namespace launchercore {

namespace {

std::string_view StatusKey(EditionState state) {
    switch (state) {
        case EditionState::Initial: return MainWindow::CheckingKey;
        case EditionState::NotInstalled: return MainWindow::NotInstalledKey;
        case EditionState::Installing: return MainWindow::InstallingKey;
        case EditionState::UpdateAvailable: return MainWindow::UpdateAvailableKey;
        case EditionState::Updating: return MainWindow::UpdatingKey;
        case EditionState::Ready: return MainWindow::ReadyKey;
        case EditionState::Waiting: return MainWindow::WaitingKey;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new state lacks a text.
    return MainWindow::CheckingKey;
}

// A float holds whole numbers exactly up to 16777216; larger counts are rounded, which hardly
// matters for a ratio.
void CopyValues(ProgressBar& bar, int32_t base, int32_t maximum, int32_t value) {
    bar.Base = static_cast<float>(base);
    bar.Maximum = static_cast<float>(maximum);
    bar.Value = static_cast<float>(value);
}

// Also drops the click handlers, so the button must be wired again when it is next offered.
void HideButton(engine::Button& button) {
    button.GetGameObject()->SetActive(false);
    button.OnClick().RemoveAllListeners();
}

// Shows the key's text on the button's localized label.
void SetLabel(engine::Button& button, std::string_view key) {
    // The first direct child with a LocalizedText gets the key and the search ends; without such a
    // child nothing changes.
    for (const auto& child : button.GetGameObject()->Children()) {
        if (auto label = child->GetComponent<LocalizedText>()) {
            if (label->Key() != key) label->SetKey(std::string(key));
            return;
        }
    }
}

}  // namespace

void MainWindow::Start() { LocalizationManager::Instance().Register(Self<MainWindow>().Weak()); }

// Takes the listener out of the model, which may outlive this window.
void MainWindow::OnDestroy() { Unsubscribe(); }

void MainWindow::Init() {
    // Hide and OnLogoutClicked clear the flag, so the wiring below runs again after the next
    // sign-in; in between a second call does nothing.
    if (Initialised) return;
    Initialised = true;
    Content->SetActive(true);

    // The old listeners go and the toggles are set without notice, so choosing the second tab here
    // does not run SelectTab in the middle of the set-up.
    FirstTab->OnValueChanged().RemoveAllListeners();
    SecondTab->OnValueChanged().RemoveAllListeners();
    FirstTab->SetIsOnWithoutNotify(false);
    SecondTab->SetIsOnWithoutNotify(true);
    FirstTabHighlight->SetActive(false);
    SecondTabHighlight->SetActive(true);
    FirstTabHighlight2->SetActive(false);
    SecondTabHighlight2->SetActive(true);

    // Any earlier subscription goes first, so a sign-out and sign-in never rebuild twice per change.
    ShownController = SecondTabController;
    Subscribe(ShownController);

    auto self = Self<MainWindow>();
    FirstTab->OnValueChanged().AddListener([self](bool on) {
        if (self) self->OnFirstTabChanged(on);
    });
    SecondTab->OnValueChanged().AddListener([self](bool on) {
        if (self) self->OnSecondTabChanged(on);
    });
    Wire(*LogoutButton, &MainWindow::OnLogoutClicked);
    Wire(*FirstLinkButton, &MainWindow::OpenFirstLink);
    Wire(*SecondLinkButton, &MainWindow::OpenSecondLink);

    LanguageDropdown->OnValueChanged().RemoveAllListeners();
    // Set without notice, as choosing the current language should not load it again.
    LanguageDropdown->SetValueWithoutNotify(AppInfo::IndexOfLanguage(LocalizationManager::Instance().CurrentLanguage()));
    LanguageDropdown->OnValueChanged().AddListener([self](int index) {
        if (self) self->OnLanguageChanged(index);
    });

    // At the first sign-in the controllers start after this call and their first decision renders.
    if (HasStarted(ShownController)) RefreshState();
}

void MainWindow::Refresh() { RefreshState(); }

// Rebuilds from the model alone: the action buttons and panels are hidden first, then the state
// decides which come back. It can therefore run at any time and as often as needed.
void MainWindow::RefreshState() {
    EditionController* shown = ShownController.Get();
    if (!shown) return;
    const bool started = HasStarted(ShownController);
    const EditionState state = shown->Model.State();
    const std::string& failure = shown->Model.FailureKey();
    auto& texts = LocalizationManager::Instance();
    // Not installed: a version file that is there holds no version worth showing.
    InstalledVersionText->SetText(started && state != EditionState::NotInstalled ? shown->InstalledVersion().value_or("")
                                                                                 : "");
    FailureText->SetText(failure.empty() ? "" : texts.Get(failure));
    FailureText->GetGameObject()->SetActive(!failure.empty());

    // Uninstall removes what is on disk (also what an earlier uninstall left), never while an
    // update worker reads it.
    const bool onDisk = started && (!shown->NeedsInstall() || shown->HasLeftovers());
    const bool waiting = state == EditionState::Initial || state == EditionState::Waiting;
    UninstallButton->GetGameObject()->SetActive(onDisk && !waiting && state != EditionState::Updating);
    SetLabel(*UninstallButton, EditionTexts::IsUninstallFailure(failure) ? UninstallAgainKey : UninstallKey);
    Wire(*UninstallButton, &MainWindow::OnUninstallClicked);
    // All four are hidden before the switch, so a button offered for the previous state cannot
    // stay behind.
    HideButton(*UpdateButton);
    HideButton(*InstallButton);
    HideButton(*LaunchButton);
    HideButton(*CheckButton);
    PackagePanel->SetActive(false);
    UpdatePanel->SetActive(false);
    // Each rebuild while installing or updating starts a progress coroutine below; without this
    // stop the earlier one would go on writing the same bars.
    StopAllCoroutines();
    // The main bar's last title belongs to the update under way: the next update begins without it.
    if (state != EditionState::Updating) overallTitle_.clear();

    // One message for one state: a failure takes the status line's place.
    StatusText->SetText(failure.empty() ? texts.Get(StatusKey(state)) : std::string());
    auto offer = [this](engine::Button& button, void (MainWindow::*handler)()) {
        button.GetGameObject()->SetActive(true);
        Wire(button, handler);
    };
    // Leaves with the action buttons hidden, so Play needs no placing.
    if (waiting) {
        ShowBusy();
        return;
    }
    HideBusy();
    switch (state) {
        case EditionState::Installing:
            PackagePanel->SetActive(true);
            StartCoroutine(PackageProgressRoutine());
            break;
        case EditionState::Updating:
            UpdatePanel->SetActive(true);
            StartCoroutine(UpdateProgressRoutine());
            break;
        case EditionState::NotInstalled: {
            // Installed again after a failed install; an uninstall that told a notice is done.
            const bool uninstalled = failure == EditionTexts::ShortcutNotRemoved || EditionTexts::IsUninstallFailure(failure);
            // Any other failure means that an install was tried, so the label offers it again.
            SetLabel(*InstallButton, failure.empty() || uninstalled ? InstallKey : InstallAgainKey);
            offer(*InstallButton, &MainWindow::OnInstallClicked);
            break;
        }
        case EditionState::UpdateAvailable: {
            // Only a failed update is tried again; a failed start left the update untried.
            const bool mixed = failure == EditionTexts::Interrupted;
            // A failed update gives "again" with Play beside it, an interrupted one gives "again"
            // without Play, and another failure, such as a failed start, gives the plain label
            // with Play. With no failure Update stands alone.
            SetLabel(*UpdateButton, mixed || EditionTexts::IsUpdateFailure(failure) ? UpdateAgainKey : UpdateKey);
            offer(*UpdateButton, &MainWindow::OnUpdateClicked);
            // A failed update left the installed version: it can still be played; an edition an
            // interrupted update left mixed cannot.
            if (!failure.empty() && !mixed) offer(*LaunchButton, &MainWindow::OnLaunchClicked);
            break;
        }
        case EditionState::Ready:
            offer(*LaunchButton, &MainWindow::OnLaunchClicked);
            if (failure == EditionTexts::UpdateCheckFailed) offer(*CheckButton, &MainWindow::OnCheckClicked);
            break;
        case EditionState::Initial:
        case EditionState::Waiting: break;
    }
    // Reads the active flag that the switch has just set, so it has to follow it.
    PlaceLaunchButton(UpdateButton->GetGameObject()->ActiveSelf());
}

void MainWindow::PlaceLaunchButton(bool besideUpdate) {
    const engine::RectTransform& update = UpdateButton->GetGameObject()->Transform();
    // With Update's x offsets at 20 and 180 the shift is 160 + 16 = 176, which puts Play at 196 to
    // 356. The place is worked out from Update and not from Play's own offsets, so repeated calls
    // do not make it drift.
    const engine::Vector2 shift{besideUpdate ? update.OffsetMax().x - update.OffsetMin().x + ButtonGap : 0, 0};
    LaunchButton->GetGameObject()->Transform().SetOffsets(update.OffsetMin() + shift, update.OffsetMax() + shift);
}

void MainWindow::Show() { Content->SetActive(true); }

// The model subscription stays; the next Init replaces it.
void MainWindow::Hide() {
    Initialised = false;
    HideBusy();
    Content->SetActive(false);
}

void MainWindow::ShowBusy() {
    if (!BusyIndicator->ActiveSelf()) BusyIndicator->SetActive(true);
}

void MainWindow::HideBusy() {
    if (BusyIndicator->ActiveSelf()) BusyIndicator->SetActive(false);
}

// This and the click handlers below do nothing without a shown controller. They do not redraw the
// card themselves: that happens when the model raises Changed.
void MainWindow::OnInstallClicked() {
    if (auto* shown = ShownController.Get()) shown->Install();
}

void MainWindow::OnUpdateClicked() {
    if (auto* shown = ShownController.Get()) shown->StartUpdate();
}

void MainWindow::OnLaunchClicked() {
    if (auto* shown = ShownController.Get()) shown->LaunchEdition();
}

void MainWindow::OnUninstallClicked() {
    if (auto* shown = ShownController.Get()) shown->Uninstall();
}

void MainWindow::OnCheckClicked() {
    if (auto* shown = ShownController.Get()) shown->StartUpdateCheck();
}

void MainWindow::OnFirstTabChanged(bool isOn) {
    // A change to off is ignored, since the tab that is turned on does the whole switch.
    if (isOn) SelectTab(FirstTabController);
}

void MainWindow::OnSecondTabChanged(bool isOn) {
    if (isOn) SelectTab(SecondTabController);
}

void MainWindow::SelectTab(const engine::Ref<EditionController>& controller) {
    // Both pairs of highlights follow from this one comparison; any controller but the first tab's
    // counts as the second.
    const bool first = controller == FirstTabController;
    FirstTabHighlight2->SetActive(first);
    SecondTabHighlight2->SetActive(!first);
    FirstTabHighlight->SetActive(first);
    SecondTabHighlight->SetActive(!first);
    ShownController = controller;
    // The subscription moves before the redraw, so the card drawn next already listens to its own
    // model.
    Subscribe(controller);
    RefreshState();
}

void MainWindow::OnLogoutClicked() {
    // The window closes whatever the outcome: the result is ignored and an error is only logged.
    AccountManager::Instance().Logout([](bool) {}, [](const std::string& error) {
        engine::Debug::LogError("Signing out failed: " + error);
    });
    // Without this the Init after the next sign-in would return at once and leave the content
    // hidden.
    Initialised = false;
    HideBusy();
    Content->SetActive(false);
    if (SignInPanel) SignInPanel->Show();
}

void MainWindow::OpenFirstLink() { OpenLink(FirstLinkKey); }

void MainWindow::OpenSecondLink() { OpenLink(SecondLinkKey); }

void MainWindow::OpenLink(std::string_view key) {
    // Opening checks the scheme (http, https or mailto); an empty address opens nothing.
    const std::string address = LocalizationManager::Instance().Get(key);
    if (!address.empty()) engine::Application::OpenURL(address);
}

void MainWindow::OnLanguageChanged(int index) { LocalizationManager::Instance().Load(AppInfo::LanguageCodeAt(index)); }

engine::Coroutine MainWindow::PackageProgressRoutine() {
    // The controller is looked up again after every yield, because it may be gone or replaced by
    // the next frame; the routine ends when there is none.
    while (EditionController* shown = ShownController.Get()) {
        const ProgressModel& progress = shown->Model.PackageProgress;
        CopyValues(*PackageBar, progress.Base, progress.Maximum, progress.Value);
        PackageBar->SetText(progress.Title.Resolve());
        PackageBar->Refresh();
        co_yield nullptr;
    }
}

engine::Coroutine MainWindow::UpdateProgressRoutine() {
    while (EditionController* shown = ShownController.Get()) {
        const ProgressModel& progress = shown->Model.UpdateProgress;
        // The values are copied before the texts are chosen, and each bar's fill moves only with
        // its Refresh.
        CopyValues(*UpdateOverallBar, progress.Base, progress.Maximum, progress.Value);
        // Written again every frame: a language switch shows at once.
        if (!progress.Title.empty()) overallTitle_ = progress.Title;
        UpdateOverallBar->SetText(overallTitle_.Resolve());
        UpdateOverallBar->Refresh();
        CopyValues(*UpdateStepBar, progress.Base2, progress.Maximum2, progress.Value2);
        // ShowPercent works from the values just copied into the bar: 30 of 120 shows 25 percent.
        if (progress.Detail.empty()) {
            UpdateStepBar->ShowPercent();
        } else {
            UpdateStepBar->SetText(progress.Detail.Resolve());
        }
        UpdateStepBar->Refresh();
        co_yield nullptr;
    }
}

bool MainWindow::HasStarted(const engine::Ref<EditionController>& controller) {
    // Until the patcher exists, RefreshState does not ask the controller for the installed version
    // or what is on disk.
    return controller && controller->Patcher() != nullptr;
}

void MainWindow::Wire(engine::Button& button, void (MainWindow::*handler)()) {
    // RefreshState wires the Uninstall button on every rebuild; if the old handlers stayed, one
    // click would run the action once per rebuild.
    button.OnClick().RemoveAllListeners();
    button.OnClick().AddListener([self = Self<MainWindow>(), handler] {
        if (self) ((*self).*handler)();
    });
}

void MainWindow::Subscribe(const engine::Ref<EditionController>& controller) {
    Unsubscribe();
    if (!controller) return;
    // Kept apart from ShownController, which Init and SelectTab overwrite before they call here;
    // the old model must still be found to remove its listener.
    subscribed_ = controller;
    refreshToken_ = controller->Model.Changed.Add([self = Self<MainWindow>()] {
        if (self) self->Refresh();
    });
}

void MainWindow::Unsubscribe() {
    // The token is valid for this model only. With no subscription nothing is removed, so a
    // repeated call does no harm.
    if (auto* model = subscribed_.Get()) model->Model.Changed.Remove(refreshToken_);
    subscribed_ = nullptr;
    refreshToken_ = 0;
}

}  // namespace launchercore
