// ctest-labels: server
// The main window on a widget tree of its own, with two real edition controllers served by nginx
// (the test CA) and, for the sign-out, the account-service stand-in; driven by clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/player/Player.h"
#include "engine/ui/Widgets.h"
#include "launchercore/app/AccountManager.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/foundation/LocalizedText.h"
#include "platform/DataProtection.h"
#include "tests/app/EditionFixture.h"
#include "tests/support/AccountService.h"
#include "tests/support/UiDriver.h"

namespace apptest {
namespace {

using engine::Ref;
using engine::Widgets::CreateButton;
using engine::Widgets::CreateImage;
using engine::Widgets::CreatePanel;
using engine::Widgets::CreateText;
using testsupport::UiDriver;

// Drives the launcher's main window by clicks and hand-stepped frames and compares what its card
// shows with an expectation. The fixture publishes two editions on two servers and writes text
// tables of its own; a test may then copy in an installed version, builds the widget tree and
// signs in, directly or through the form. The window follows the controller of the selected tab,
// so tests either let real installs and updates move that controller's model or set its state by
// hand. The paths below name widgets of the tree built by BuildWindow and BuildSignInPanel, so
// paths and tree have to change together.
constexpr const char* Card = "Launcher/Window/Content/Card/";
const std::string Status = std::string(Card) + "Status";
const std::string Failure = std::string(Card) + "Failure";
const std::string Version = std::string(Card) + "InstalledVersion";
const std::string Busy = std::string(Card) + "Busy";
const std::string Install = std::string(Card) + "Install";
const std::string Update = std::string(Card) + "Update";
const std::string Launch = std::string(Card) + "Launch";
const std::string Uninstall = std::string(Card) + "Uninstall";
const std::string Check = std::string(Card) + "Check";
const std::string PackagePanel = std::string(Card) + "PackagePanel";
const std::string PackageBar = PackagePanel + "/Bar";
const std::string UpdatePanel = std::string(Card) + "UpdatePanel";
const std::string OverallBar = UpdatePanel + "/Overall";
const std::string StepBar = UpdatePanel + "/Step";
constexpr const char* FirstTab = "Launcher/Window/Content/Tabs/FirstTab";
constexpr const char* SecondTab = "Launcher/Window/Content/Tabs/SecondTab";
constexpr const char* Header = "Launcher/Window/Content/Header/";
constexpr const char* Form = "Launcher/SignIn/Panel/Form";
// The order counts, since tests select a language by its position from zero: Czech is 1 and German
// is 6, and the window has to load "de" for position 6. A name inserted in front moves those
// numbers.
const std::vector<std::string> LanguageNames{"English", "Čeština", "Español", "Slovenčina", "Italiano",
                                             "Polski",  "Deutsch", "Русский", "Magyar"};
constexpr int Czech = 1, German = 6;

// The text of a state's status key in the loaded language.
std::string StatusText(std::string_view key) { return LocalizationManager::Instance().Get(key); }

// Covers the states that the failure test uses without a failure; the others end at the checking
// text, which is right only for Initial. A new row there with another state needs its own case
// here.
std::string_view StatusKey(EditionState state) {
    switch (state) {
        case EditionState::NotInstalled: return MainWindow::NotInstalledKey;
        case EditionState::UpdateAvailable: return MainWindow::UpdateAvailableKey;
        case EditionState::Ready: return MainWindow::ReadyKey;
        default: return MainWindow::CheckingKey;
    }
}

// A progress bar with a fill (pivot on its left edge) and a label.
Ref<ProgressBar> MakeBar(const Ref<engine::GameObject>& parent, const std::string& name, engine::Rect rect) {
    auto object = CreatePanel(parent, name, rect);
    auto fill = CreateImage(object, "Fill", {0, 0, rect.width, rect.height})->GetGameObject();
    // Scaling works around the pivot, so a fill scaled to 0.25 covers the left quarter of the bar
    // instead of shrinking towards its middle.
    fill->Transform().SetPivot({0, 0.5f});
    auto bar = object->AddComponent<ProgressBar>();
    bar->SetFill(fill);
    bar->SetLabel(CreateText(object, "Label", "", {0, 0, rect.width, rect.height}));
    return bar;
}

// Adds a second edition, the widget tree and the sign-in form to the base fixture. The inherited
// publisher, server, Stored and EditionFolder mean Tavrin; Quenly has members of its own. SetUp
// builds no widgets, so a test can still copy an installed version or change a text table before
// the controllers start.
class MainWindowTest : public EditionTest {
protected:
    // The pack sizes matter: random bytes hardly compress and the server sends archives at 150k a
    // second, so Tavrin's package takes about four seconds and Quenly's about two. The tab test
    // relies on Quenly being done first.
    void SetUp() override {
        UseTexts();
        Publish(600000);
        quenly = PublishEdition("Quenly", 300000);
        // Each edition gets its own server because both controllers ask for patchlist.txt directly
        // below their base address. It also lets a test count Quenly's requests alone.
        quenlyServer = Serve(quenly->PatchOutputFolder);
    }
    // Quenly's server stops before any member or the temporary folder it serves is destroyed;
    // Tavrin's stops in the base class's destructor.
    void TearDown() override { quenlyServer.reset(); }

    // The launcher's texts plus labels of the test's widgets, and a German table in which every
    // text is marked, so a test can tell which texts follow a language change.
    void UseTexts() {
        const fs::path source = fs::path(LAUNCHER_SOURCE_DIR) / "resources" / "en";
        for (const auto& entry : fs::directory_iterator(source)) {
            WriteFile(texts / "en" / entry.path().filename(), ReadFile(entry.path()));
            auto table = LocalizationManager::Parse(ReadFile(entry.path()));
            std::string marked = "{\"entries\": [";
            for (const auto& [key, text] : *table) {
                // Link entries hold addresses for the link buttons, not text to show, so they are
                // copied as they are; with a mark in front they would no longer be addresses.
                const bool link = key.starts_with("link.");
                marked += "{\"key\": \"" + key + "\", \"text\": \"" + (link ? text : Marked(text)) + "\"},";
            }
            // Each entry ends with a comma, and the last comma becomes the closing bracket. This
            // needs at least one entry, or the opening bracket would be overwritten.
            marked.back() = ']';
            WriteFile(texts / "de" / entry.path().filename(), marked + "}");
        }
        std::string labels = "{\"entries\": [", markedLabels = labels;
        // Has to hold each text that BuildWindow passes to its label function: the five card
        // buttons by their object names, the two tabs and the three header buttons. One that is
        // missing here has no entry under its "label." key.
        for (const char* label : {"Install", "Update", "Launch", "Uninstall", "Check", "Tavrin", "Quenly", "Sign out",
                                  "Website", "Support"}) {
            labels += "{\"key\": \"label." + std::string(label) + "\", \"text\": \"" + label + "\"},";
            markedLabels += "{\"key\": \"label." + std::string(label) + "\", \"text\": \"" + Marked(label) + "\"},";
        }
        labels.back() = markedLabels.back() = ']';
        WriteFile(texts / "en" / "labels.json", labels + "}");
        WriteFile(texts / "de" / "labels.json", markedLabels + "}");
        // Czech: a language without a first link and with a mail address as the second.
        WriteFile(texts / "cs" / "links.json",
                  R"({"entries": [{"key": "link.support", "text": "mailto:help@corvessa.example"}]})");
        // Replaces the resource folder that the base fixture set. The load has to come second: the
        // base fixture has already loaded English from the launcher's own resources, and only a
        // new load brings in the labels written above.
        engine::Resources::SetRoot(texts);
        LocalizationManager::Instance().Load("en");
    }
    // "Install" becomes "[de] Install", so a text that stayed English after a change to German is
    // found by its missing prefix, without real translations.
    static std::string Marked(const std::string& text) { return "[de] " + text; }

    // The window's widget tree: the window on its own object, its content inactive until Init,
    // the two edition controllers (Tavrin on the first tab, Quenly on the second) inside it.
    void BuildWindow() {
        auto canvas = engine::Widgets::CreateCanvas("Launcher", {960, 720})->GetGameObject();
        auto root = CreatePanel(canvas, "Window", {0, 0, 960, 720});
        window = root->AddComponent<MainWindow>();
        auto content = CreatePanel(root, "Content", {0, 0, 960, 720});
        content->SetActive(false);
        window->Content = content;

        // Widget labels follow the language, as the launcher's own do.
        auto label = [](const auto& widget, const std::string& text) {
            // Looks for the child named "Label" and attaches the text key to it; a widget without
            // such a child stays as it is. The template keyword is needed because the child's type
            // depends on the lambda's auto parameter.
            for (const auto& child : widget->GetGameObject()->Children())
                if (child->Name() == "Label") child->template AddComponent<LocalizedText>("label." + text);
        };
        auto tabs = CreatePanel(content, "Tabs", {20, 20, 340, 40});
        // The shared group ties the two tabs together: turning one on turns the other off, and a
        // click on the selected one leaves it on.
        auto group = tabs->AddComponent<engine::ToggleGroup>();
        window->FirstTab = engine::Widgets::CreateToggle(tabs, "FirstTab", "Tavrin", {0, 0, 160, 32});
        window->SecondTab = engine::Widgets::CreateToggle(tabs, "SecondTab", "Quenly", {180, 0, 160, 32});
        window->FirstTab->SetGroup(group);
        window->SecondTab->SetGroup(group);
        label(window->FirstTab, "Tavrin");
        label(window->SecondTab, "Quenly");
        window->FirstTabHighlight = CreateImage(tabs, "FirstHighlight", {0, 34, 160, 3})->GetGameObject();
        window->FirstTabHighlight2 = CreateImage(tabs, "FirstHighlight2", {0, 37, 160, 3})->GetGameObject();
        window->SecondTabHighlight = CreateImage(tabs, "SecondHighlight", {180, 34, 160, 3})->GetGameObject();
        window->SecondTabHighlight2 = CreateImage(tabs, "SecondHighlight2", {180, 37, 160, 3})->GetGameObject();

        auto header = CreatePanel(content, "Header", {380, 20, 560, 40});
        window->LanguageDropdown = engine::Widgets::CreateDropdown(header, "Language", LanguageNames, {0, 0, 140, 32});
        window->FirstLinkButton = CreateButton(header, "Website", "Website", {150, 0, 120, 32});
        window->SecondLinkButton = CreateButton(header, "Support", "Support", {280, 0, 120, 32});
        window->LogoutButton = CreateButton(header, "SignOut", "Sign out", {410, 0, 140, 32});
        label(window->FirstLinkButton, "Website");
        label(window->SecondLinkButton, "Support");
        label(window->LogoutButton, "Sign out");

        auto card = CreatePanel(content, "Card", {40, 100, 880, 560});
        window->StatusText = CreateText(card, "Status", "", {20, 20, 600, 24});
        window->InstalledVersionText = CreateText(card, "InstalledVersion", "", {20, 50, 300, 24});
        window->FailureText = CreateText(card, "Failure", "", {20, 80, 600, 24});
        window->BusyIndicator = CreateImage(card, "Busy", {640, 20, 40, 40})->GetGameObject();
        // Install, Update and Launch share one place, since normally one of them is shown at a
        // time. When a failure leaves both Update and Launch on offer, the window moves Launch to
        // the right of Update.
        window->InstallButton = CreateButton(card, "Install", "Install", {20, 480, 160, 40});
        window->UpdateButton = CreateButton(card, "Update", "Update", {20, 480, 160, 40});
        window->LaunchButton = CreateButton(card, "Launch", "Launch", {20, 480, 160, 40});
        window->UninstallButton = CreateButton(card, "Uninstall", "Uninstall", {200, 480, 160, 40});
        window->CheckButton = CreateButton(card, "Check", "Check", {380, 480, 160, 40});
        // The buttons begin hidden, so one that is visible later was shown by the window. The
        // object's name doubles as the label key, so renaming a button here also needs a new entry
        // in UseTexts.
        for (const auto& button : {window->InstallButton, window->UpdateButton, window->LaunchButton, window->UninstallButton,
                                   window->CheckButton}) {
            button->GetGameObject()->SetActive(false);
            label(button, button->Name());
        }
        window->PackagePanel = CreatePanel(card, "PackagePanel", {20, 100, 840, 60});
        window->PackageBar = MakeBar(window->PackagePanel, "Bar", {0, 0, 840, 24});
        window->PackagePanel->SetActive(false);
        window->UpdatePanel = CreatePanel(card, "UpdatePanel", {20, 200, 840, 80});
        window->UpdateOverallBar = MakeBar(window->UpdatePanel, "Overall", {0, 0, 840, 24});
        window->UpdateStepBar = MakeBar(window->UpdatePanel, "Step", {0, 40, 840, 24});
        window->UpdatePanel->SetActive(false);

        // The controllers hang below the inactive content, so they start once Init shows it.
        // Decided therefore asks HasStarted before it looks at the state.
        auto editions = engine::GameObject::Create("Editions", content);
        tavrin = AddController(editions, "Tavrin", server->BaseUrl());
        quenlyController = AddController(editions, "Quenly", quenlyServer->BaseUrl());
        window->FirstTabController = tavrin;
        window->SecondTabController = quenlyController;
        ui.RunFrames(1);  // the window starts; the content stays inactive
    }
    // Unlike the base fixture's AddEditionController, which is fixed to Tavrin and has no parent,
    // this takes both the name and the parent. The fields have to be set before the controller's
    // first frame, because its Start already works on the package address.
    static Ref<EditionController> AddController(const Ref<engine::GameObject>& parent, const std::string& edition,
                                                const std::string& baseUrl) {
        auto controller = engine::GameObject::Create(edition, parent)->AddComponent<EditionController>();
        controller->EditionName = edition;
        controller->PatchListUrl = baseUrl + "patchlist.txt";
        controller->PatchBaseUrl = baseUrl;
        controller->PackageBaseUrl = baseUrl + "package";
        return controller;
    }

    // The sign-in panel above the window: its form (e-mail, password, sign-in button, error,
    // link, language) and the busy overlay as the panel's last child.
    void BuildSignInPanel() {
        // Needs BuildWindow to have run: the canvas is looked up by name, and the panel is tied to
        // the window made there.
        auto canvas = UiDriver::Find("Launcher");
        auto signIn = engine::GameObject::Create("SignIn", canvas);
        auto panelObject = CreatePanel(signIn, "Panel", {0, 0, 960, 720});
        auto form = CreatePanel(panelObject, "Form", {330, 200, 300, 320});
        // The form begins hidden and the panel itself has to show it, so a visible form after the
        // first frame proves that the panel has started and found nobody signed in.
        form->SetActive(false);
        auto panel = signIn->AddComponent<LoginPanel>();
        panel->Panel = panelObject;
        panel->Form = form;
        panel->EmailField = engine::Widgets::CreateInputField(form, "Email", "e-mail", {0, 0, 300, 32});
        panel->PasswordField = engine::Widgets::CreateInputField(form, "Password", "password", {0, 50, 300, 32});
        panel->ErrorText = CreateText(form, "Error", "", {0, 100, 300, 40})->GetGameObject()->AddComponent<LocalizedText>();
        panel->SignInButton = CreateButton(form, "SignInButton", "Sign in", {0, 150, 300, 36});
        panel->LinkButton = CreateButton(form, "Link", "Website", {0, 200, 140, 32});
        panel->LanguageDropdown = engine::Widgets::CreateDropdown(form, "Language", LanguageNames, {160, 200, 140, 32});
        auto overlay = CreateImage(panelObject, "BusyOverlay", {0, 0, 960, 720});
        panel->BusyOverlay = overlay->GetGameObject()->AddComponent<engine::CanvasGroup>();
        // The two refer to each other: a sign-in through the panel leads to the window's Init, and
        // a sign-out in the window leads back to the panel's form.
        panel->Window = window;
        window->SignInPanel = panel;
    }
    // Signs in through the form and runs frames until both controllers decided.
    void SignInWithForm() {
        // The field may still hold the address of an earlier sign-in in the same test, so it is
        // emptied before typing.
        window->SignInPanel->EmailField->SetText("");
        ui.Type(std::string(Form) + "/Email", "ada@example.com");
        ui.Type(std::string(Form) + "/Password", "correct horse");
        EXPECT_TRUE(ui.Click(std::string(Form) + "/SignInButton").reached) << UiDriver::Outline();
        // Two waits, because the window is initialised only after the account service has
        // answered, and the controllers decide after that. On a second sign-in a running install
        // counts as decided, so this does not wait for its end. A failed ASSERT leaves this helper
        // only; the calling test goes on.
        ASSERT_TRUE(FramesUntil([&] { return window->Initialised; })) << UiDriver::Outline();
        ASSERT_TRUE(FramesUntil([&] { return Decided(*tavrin) && Decided(*quenlyController); }));
    }

    // Signs in (as the sign-in panel does) and runs frames until both controllers decided.
    void SignIn() {
        // Goes past the form and the account service, so tests that are not about accounts need
        // neither.
        window->Init();
        ASSERT_TRUE(FramesUntil([&] { return Decided(*tavrin) && Decided(*quenlyController); })) << UiDriver::Outline();
    }
    // A controller that has not started, is still Initial or has an update check running may yet
    // change its state by itself. Tests that set states by hand need all three ruled out, or the
    // check's result could overwrite theirs.
    static bool Decided(EditionController& controller) {
        return controller.HasStarted() && controller.Model.State() != EditionState::Initial && !controller.UpdateRunning();
    }
    // Looks at the state between frames, so it suits states that last. To see short-lived states
    // or to count them, add a handler to the model's Changed, as the update test does. The result
    // is false when the time runs out, so callers have to assert it.
    bool RunUntilState(EditionController& controller, EditionState state) {
        return FramesUntil([&] { return controller.Model.State() == state; });
    }

    // Installs a released version of Quenly by copying it.
    void InstallQuenly(const std::string& version) {
        // Makes the edition folder beside the launcher's data folder, where the controller looks
        // for it. Call it before signing in, so that the first check finds the edition.
        fs::copy(quenly->VersionStoreFolder / version / "CorvessaQuenly", root / "CorvessaQuenly", fs::copy_options::recursive);
    }

    // What the card shows, in one line per element, for comparing with an expectation.
    struct CardView {
        std::string status;
        bool busy, install, update, launch, uninstall, packagePanel, updatePanel;
        // The default lets an expectation stop after the status and seven flags, which then also
        // demands that Check is hidden. Only the row for a failed update check names it.
        bool check = false;  // Check again
        bool operator==(const CardView&) const = default;
    };
    // The values are matched to the members by position, and most are bool, so a wrong order would
    // still compile. A new member has to be added here, in the output operator and in the
    // expectations together.
    static CardView Shown() {
        return {UiDriver::Text(Status),          UiDriver::IsVisible(Busy),         UiDriver::IsVisible(Install),
                UiDriver::IsVisible(Update),     UiDriver::IsVisible(Launch),       UiDriver::IsVisible(Uninstall),
                UiDriver::IsVisible(PackagePanel), UiDriver::IsVisible(UpdatePanel), UiDriver::IsVisible(Check)};
    }
    // GoogleTest finds this operator through the argument's type and prints both cards with it
    // when a comparison fails; without it the message would show raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const CardView& c) {
        return out << "'" << c.status << "' busy " << c.busy << " install " << c.install << " update " << c.update
                   << " launch " << c.launch << " uninstall " << c.uninstall << " package " << c.packagePanel
                   << " updatePanel " << c.updatePanel << " check " << c.check;
    }

    fs::path texts = dir / "texts";
    std::unique_ptr<InstallConfig> quenly;
    std::unique_ptr<testsupport::NginxServer> quenlyServer;
    UiDriver ui;
    Ref<MainWindow> window;
    Ref<EditionController> tavrin, quenlyController;
};

}  // namespace

// Runs two real installs side by side and checks that the card follows the selected tab while the
// hidden controller works on. The package holds version 1.0 and the patch list offers 1.1, so a
// finished install ends in UpdateAvailable, not in Ready.
TEST_F(MainWindowTest, TabsSwitchTheCardAndInstallsOfBothEditionsGoOn) {
    BuildWindow();
    SignIn();
    const CardView notInstalled{StatusText(MainWindow::NotInstalledKey), false, true, false, false, false, false, false};
    const CardView installing{StatusText(MainWindow::InstallingKey), false, false, false, false, false, true, false};
    const CardView updateAvailable{StatusText(MainWindow::UpdateAvailableKey), false, false, true, false, true, false, false};
    // Signed in: the second tab (Quenly) is selected.
    EXPECT_TRUE(window->SecondTab->IsOn());
    EXPECT_FALSE(window->FirstTab->IsOn());
    EXPECT_EQ(window->ShownController, quenlyController);
    EXPECT_EQ(Shown(), notInstalled);

    EXPECT_TRUE(ui.Click(Install).reached) << UiDriver::Outline();
    EXPECT_EQ(quenlyController->Model.State(), EditionState::Installing);
    EXPECT_EQ(Shown(), installing);
    // Guards against a second click on the selected tab turning it off, which would leave no tab
    // selected.
    ui.Click(SecondTab);  // already selected: stays as it is
    EXPECT_TRUE(window->SecondTab->IsOn());
    EXPECT_EQ(Shown(), installing);

    // The first tab shows Tavrin; Quenly's install goes on unseen, and Tavrin's beside it.
    ui.Click(FirstTab);
    EXPECT_EQ(window->ShownController, tavrin);
    EXPECT_EQ(Shown(), notInstalled);
    // Each tab has two highlight images. The expected visibility comes from the name: with the
    // first tab selected, both names that begin with "First" are visible and both others hidden.
    for (const char* highlight : {"FirstHighlight", "FirstHighlight2", "SecondHighlight", "SecondHighlight2"}) {
        const bool first = std::string_view(highlight).starts_with("First");
        EXPECT_EQ(UiDriver::IsVisible(std::string("Launcher/Window/Content/Tabs/") + highlight), first) << highlight;
    }
    EXPECT_TRUE(ui.Click(Install).reached);
    EXPECT_EQ(Shown(), installing);
    // Waits on the model of the edition that is not shown. The card has to stay with Tavrin's
    // install when Quenly's state changes, or the window would still be listening to the tab it
    // left.
    ASSERT_TRUE(RunUntilState(*quenlyController, EditionState::UpdateAvailable));
    EXPECT_EQ(tavrin->Model.State(), EditionState::Installing) << "Tavrin's package is the larger one";
    EXPECT_EQ(Shown(), installing);  // still Tavrin
    ASSERT_TRUE(RunUntilState(*tavrin, EditionState::UpdateAvailable));
    EXPECT_EQ(Shown(), updateAvailable);
    EXPECT_EQ(UiDriver::Text(Version), "1.0");

    ui.Click(SecondTab);
    EXPECT_EQ(window->ShownController, quenlyController);
    EXPECT_EQ(Shown(), updateAvailable);
    EXPECT_EQ(UiDriver::Text(Version), "1.0");
    // The unpacked files have to equal the released 1.0 exactly, for both editions, so the two
    // installs did not mix their files although they ran at the same time.
    EXPECT_EQ(Differences(root / "CorvessaQuenly", quenly->VersionStoreFolder / "1.0" / "CorvessaQuenly"),
              std::vector<std::string>{});
    EXPECT_EQ(Differences(EditionFolder(), Stored("1.0")), std::vector<std::string>{});
}

// Writes the progress by hand with no worker running, so the values hold still between frames and
// the bars can be checked exactly.
TEST_F(MainWindowTest, SwitchingToAnUpdatingEditionShowsItsProgressAtOnceAndEveryFrame) {
    BuildWindow();
    SignIn();
    ProgressModel& progress = tavrin->Model.UpdateProgress;
    // The first pair drives the upper bar and the second pair the lower one: 50 of 200 gives a
    // fill of 0.25, and 5 of 10 gives 0.5. With no detail set, the lower label shows that share as
    // "50%".
    progress.Maximum = 200;
    progress.Value = 50;
    progress.Title = "Downloading the patch";
    progress.Maximum2 = 10;
    progress.Value2 = 5;
    tavrin->Model.SetState(EditionState::Updating);  // unseen: the card shows Quenly

    ui.Click(FirstTab);
    EXPECT_EQ(Shown(), (CardView{StatusText(MainWindow::UpdatingKey), false, false, false, false, false, false, true}));
    EXPECT_FLOAT_EQ(UiDriver::FillScale(OverallBar), 0.25f);
    EXPECT_EQ(UiDriver::Text(OverallBar + "/Label"), "Downloading the patch");
    EXPECT_FLOAT_EQ(UiDriver::FillScale(StepBar), 0.5f);
    EXPECT_EQ(UiDriver::Text(StepBar + "/Label"), "50%");

    // Each frame copies the values; an empty title keeps the last one, a detail replaces the percent.
    progress.Value = 150;
    // The fills become 150 of 200, or 0.75, and 9 of 10, or 0.9; the lower label would read "90%"
    // if the detail did not take its place.
    progress.Title.clear();
    progress.Value2 = 9;
    progress.Detail = "1.2 MB / 2 MB";
    ui.RunFrames(1);
    EXPECT_FLOAT_EQ(UiDriver::FillScale(OverallBar), 0.75f);
    EXPECT_EQ(UiDriver::Text(OverallBar + "/Label"), "Downloading the patch");
    EXPECT_FLOAT_EQ(UiDriver::FillScale(StepBar), 0.9f);
    EXPECT_EQ(UiDriver::Text(StepBar + "/Label"), "1.2 MB / 2 MB");

    // Another tab stops the copying.
    ui.Click(SecondTab);
    // A copy would bring the fill to 200 of 200, or 1. It stays at 0.75 for two frames, which
    // shows that the hidden edition is no longer copied.
    progress.Value = 200;
    ui.RunFrames(2);
    EXPECT_FLOAT_EQ(UiDriver::FillScale(OverallBar), 0.75f);
}

TEST_F(MainWindowTest, ButtonsBusyIndicatorPanelsAndUninstallFollowTheState) {
    // Quenly is installed and Tavrin is not, so the two tabs give both halves of the table. Both
    // update checks have ended after SignIn and do not overwrite the states set below.
    InstallQuenly("1.0");
    BuildWindow();
    SignIn();
    struct Case {
        EditionState state;
        std::string_view key;
        bool busy, install, update, launch, uninstallWhenInstalled, packagePanel, updatePanel;
    };
    // Uninstall waits while an update or the update check reads the edition; Updating comes
    // before states that offer it again.
    const Case cases[] = {
        {EditionState::Initial, MainWindow::CheckingKey, true, false, false, false, false, false, false},
        {EditionState::NotInstalled, MainWindow::NotInstalledKey, false, true, false, false, true, false, false},
        {EditionState::Installing, MainWindow::InstallingKey, false, false, false, false, true, true, false},
        {EditionState::Updating, MainWindow::UpdatingKey, false, false, false, false, false, false, true},
        {EditionState::UpdateAvailable, MainWindow::UpdateAvailableKey, false, false, true, false, true, false, false},
        {EditionState::Ready, MainWindow::ReadyKey, false, false, false, true, true, false, false},
        {EditionState::Waiting, MainWindow::WaitingKey, true, false, false, false, false, false, false},
    };
    // Both rounds run the same seven states. Only Uninstall and the version differ between them,
    // because these two depend on what is on disk as well as on the state.
    for (bool installed : {true, false}) {
        ui.SetToggle(installed ? SecondTab : FirstTab, true);
        EditionController& controller = installed ? *quenlyController : *tavrin;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key) + (installed ? " installed" : " not installed"));
            controller.Model.SetState(c.state);
            // Uninstall needs both an edition on disk and a state that allows it. NotInstalled
            // still offers it on Quenly's tab, where the files are there, and not on Tavrin's.
            EXPECT_EQ(Shown(), (CardView{StatusText(c.key), c.busy, c.install, c.update, c.launch,
                                         installed && c.uninstallWhenInstalled, c.packagePanel, c.updatePanel}));
            // Not installed, a version file that is there is not taken for an installed version.
            EXPECT_EQ(UiDriver::Text(Version), installed && c.state != EditionState::NotInstalled ? "1.0" : "");
            // These states are set without a failure, so the failure line has to stay hidden in
            // each of them.
            EXPECT_FALSE(UiDriver::IsVisible(Failure));
        }
    }
}

// A failure is told in plain words in the user's language, in place of the state's status (one
// message for one state), beside what makes sense next: a new install, another update (with Play
// and Uninstall, for the installed version stays), Play again after a failed start, or another
// check (with Play and Uninstall) after an update check that failed.
TEST_F(MainWindowTest, AfterAFailureTheCardTellsItAndOffersWhatMakesSense) {
    // Uninstall is expected in each row below because Quenly's files stay on disk throughout; only
    // the model's state and failure change.
    InstallQuenly("1.0");
    BuildWindow();
    SignIn();
    struct Case {
        EditionState state;
        std::string_view failure;
        CardView shown;          // without a failure its status is the state's, in the language loaded
        std::string_view label;  // of the Install or Update button
    };
    // An empty label means that neither Install nor Update is shown, so there is no label to
    // compare. The last two rows have no failure and come after rows that do: they prove that the
    // failure line goes away, that Play is hidden again and that the buttons get back their first
    // labels.
    const Case cases[] = {
        {EditionState::NotInstalled, EditionTexts::DownloadFailed, {"", false, true, false, false, true, false, false},
         MainWindow::InstallAgainKey},
        {EditionState::NotInstalled, EditionTexts::VersionUnreadable, {"", false, true, false, false, true, false, false},
         MainWindow::InstallAgainKey},
        {EditionState::UpdateAvailable, EditionTexts::UpdateFailed, {"", false, false, true, true, true, false, false},
         MainWindow::UpdateAgainKey},
        {EditionState::UpdateAvailable, EditionTexts::UpdateNoSpace, {"", false, false, true, true, true, false, false},
         MainWindow::UpdateAgainKey},
        {EditionState::Ready, EditionTexts::UpdateCheckFailed, {"", false, false, false, true, true, false, false, true}, {}},
        {EditionState::Ready, EditionTexts::LaunchFailed, {"", false, false, false, true, true, false, false}, {}},
        // A start that failed while an update waits: the update was never tried.
        {EditionState::UpdateAvailable, EditionTexts::LaunchFailed, {"", false, false, true, true, true, false, false},
         MainWindow::UpdateKey},
        {EditionState::UpdateAvailable, {}, {"", false, false, true, false, true, false, false}, MainWindow::UpdateKey},
        {EditionState::NotInstalled, {}, {"", false, true, false, false, true, false, false}, MainWindow::InstallKey},
    };
    const auto rect = [](const std::string& path) { return UiDriver::Find(path)->Transform().WorldRect(); };
    for (const char* language : {"en", "de"}) {
        // The German table marks its texts, so in the second round a failure, status or label left
        // over from English cannot match.
        LocalizationManager::Instance().Load(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + std::string(c.failure));
            quenlyController->Model.SetState(c.state, c.failure);
            ui.RunFrames(1);  // a label shown for the first time starts
            CardView expected = c.shown;
            if (c.failure.empty()) expected.status = LocalizationManager::Instance().Get(StatusKey(c.state));
            EXPECT_EQ(Shown(), expected);
            EXPECT_EQ(UiDriver::IsVisible(Failure), !c.failure.empty());
            if (!c.failure.empty()) {
                EXPECT_EQ(UiDriver::Text(Failure), LocalizationManager::Instance().Get(c.failure));
            }
            // For the Ready rows this picks Update although it is hidden, but their label is
            // empty, so its text is not read.
            const std::string& action = c.shown.install ? Install : Update;
            if (!c.label.empty()) {
                EXPECT_EQ(UiDriver::Text(action + "/Label"), LocalizationManager::Instance().Get(c.label));
            }
            if (c.shown.launch) {
                // Within the card Update begins at 20 and is 160 wide, so beside it Play begins at
                // 180 plus the gap, and alone it begins at 20. The rectangle of Update can be read
                // even while it is hidden.
                const float expectedX = c.shown.update ? rect(Update).XMax() + MainWindow::ButtonGap : rect(Update).x;
                EXPECT_FLOAT_EQ(rect(Launch).x, expectedX) << "Play beside Update, or in its place";
            }
        }
    }
}

TEST_F(MainWindowTest, OneClickAfterManyRefreshesUpdatesOnceThenLaunchAndUninstallReachTheEdition) {
    InstallQuenly("1.0");
    BuildWindow();
    SignIn();
    ASSERT_EQ(quenlyController->Model.State(), EditionState::UpdateAvailable);
    // Alternates five state changes with five language loads, each of which makes the window
    // refresh. If a refresh added its click handler again, one click would start several updates;
    // the listener counts below have to stay at one.
    for (int i = 0; i < 10; ++i) {
        i % 2 ? LocalizationManager::Instance().Load("en") : quenlyController->Model.SetState(EditionState::UpdateAvailable);
    }
    EXPECT_EQ(window->UpdateButton->OnClick().ListenerCount(), 1u);
    EXPECT_EQ(window->UninstallButton->OnClick().ListenerCount(), 1u);
    std::vector<EditionState> seen;
    int readyWhileBusy = 0;  // Play shown while the worker would still refuse to start the edition
    // Runs at each change, so it also catches states that come and go between two looks of
    // RunUntilState. The comparison counts as 0 or 1, and the sum has to stay 0: Ready may come
    // only after the worker has ended.
    quenlyController->Model.Changed.Add([&] {
        seen.push_back(quenlyController->Model.State());
        readyWhileBusy += seen.back() == EditionState::Ready && quenlyController->UpdateRunning();
    });

    EXPECT_TRUE(ui.Click(Update).reached);
    ASSERT_TRUE(RunUntilState(*quenlyController, EditionState::Ready)) << UiDriver::Outline();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), EditionState::Updating), 1);
    EXPECT_EQ(readyWhileBusy, 0);
    // Counts archive downloads on Quenly's own server. Exactly one shows that the update ran once
    // and was not repeated after a failed attempt.
    size_t patches = 0;
    for (const auto& uri : quenlyServer->RequestedUris()) patches += uri.ends_with(".patch");
    EXPECT_EQ(patches, 1u);
    EXPECT_EQ(Shown(), (CardView{StatusText(MainWindow::ReadyKey), false, false, false, true, true, false, false}));
    EXPECT_EQ(UiDriver::Text(Version), "1.1");
    EXPECT_EQ(Differences(root / "CorvessaQuenly", quenly->VersionStoreFolder / "1.1" / "CorvessaQuenly"),
              std::vector<std::string>{});

    EXPECT_TRUE(ui.Click(Launch).reached);
    EXPECT_TRUE(engine::Application::IsQuitRequested());
    // The edition runs as a process of its own and writes two lines, its working folder and its
    // argument count. Waiting for both avoids reading the record half written.
    ASSERT_TRUE(Eventually([&] { return fs::exists(launchRecord) && Lines(launchRecord).size() == 2; }));
    EXPECT_EQ(Lines(launchRecord), (std::vector<std::string>{fs::canonical(root / "CorvessaQuenly").string(), "args:0"}));
    // Starting the edition asked the launcher to quit. That request is held for the whole process,
    // so it is withdrawn before the test goes on clicking.
    engine::Application::ResetQuit();

    EXPECT_TRUE(ui.Click(Uninstall).reached);
    EXPECT_FALSE(fs::exists(root / "CorvessaQuenly"));
    EXPECT_EQ(Shown(), (CardView{StatusText(MainWindow::NotInstalledKey), false, true, false, false, false, false, false}));
}

TEST_F(MainWindowTest, LanguageDropDownRelocalizesEveryVisibleTextAtOnceAlsoWhileInstalling) {
    BuildWindow();
    SignIn();
    EXPECT_EQ(UiDriver::Text(std::string(Header) + "Language"), "English");
    EXPECT_TRUE(ui.Click(Install).reached);
    // The language must change in the middle of a download, so this waits until the bar has moved;
    // before that, a lost progress could not be told from one that had not begun.
    ASSERT_TRUE(FramesUntil([] { return UiDriver::FillScale(PackageBar) > 0; }));

    // Every visible text of the window, but those that no language changes.
    auto visibleTexts = [] {
        std::vector<std::pair<std::string, std::string>> shown;
        // A std::function, because the walk calls itself for each child and a plain auto lambda
        // cannot name itself in its own body.
        std::function<void(const Ref<engine::GameObject>&)> walk = [&](const Ref<engine::GameObject>& object) {
            const std::string path = object->Path();
            // Leaves out the version number, the progress bar's label and the drop-down with its
            // language names, since none of them would carry the German mark. Empty texts are left
            // out too.
            if (object->GetComponent<engine::Text>() && UiDriver::IsVisible(path) && !UiDriver::Text(path).empty() &&
                path != Version && !path.starts_with(PackageBar) && !path.starts_with(std::string(Header) + "Language"))
                shown.emplace_back(path, UiDriver::Text(path));
            for (const auto& child : object->Children()) walk(child);
        };
        walk(UiDriver::Find("Launcher/Window/Content"));
        return shown;
    };
    // During an install the visible texts are the two tab labels, the three header buttons and the
    // status: six. Without this check, the loops below would pass on an empty list.
    ASSERT_GE(visibleTexts().size(), 6u) << UiDriver::Outline();

    ui.Select(std::string(Header) + "Language", German);
    EXPECT_EQ(LocalizationManager::Instance().CurrentLanguage(), "de");
    EXPECT_EQ(UiDriver::Text(std::string(Header) + "Language"), "Deutsch");
    for (const auto& [path, text] : visibleTexts()) EXPECT_TRUE(text.starts_with("[de] ")) << path << ": " << text;
    EXPECT_EQ(UiDriver::Text(Status), StatusText(MainWindow::InstallingKey));
    // The install and its progress go on.
    EXPECT_TRUE(UiDriver::IsVisible(PackagePanel));
    // The bar has to grow beyond its value just after the change, so the install really goes on
    // and is not merely still displayed.
    const float before = UiDriver::FillScale(PackageBar);
    EXPECT_TRUE(FramesUntil([&] { return UiDriver::FillScale(PackageBar) > before; }));

    // Position 0 is English. The way back is checked too, so that no text keeps its German form.
    ui.Select(std::string(Header) + "Language", 0);
    for (const auto& [path, text] : visibleTexts()) EXPECT_FALSE(text.starts_with("[de] ")) << path << ": " << text;
    EXPECT_EQ(UiDriver::Text(Status), StatusText(MainWindow::InstallingKey));
    ASSERT_TRUE(RunUntilState(*quenlyController, EditionState::UpdateAvailable));
}

TEST_F(MainWindowTest, LinkButtonsOpenTheLanguagesAddressesAndNothingElse) {
    const fs::path record = dir / "opened.txt";
    const fs::path opener = dir / "opener.sh";
    // Stands in for the browser: it appends the address it is given as a line of the record, so
    // the test can read afterwards what was opened.
    WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    // From here on a link runs the script. The raw string of the table below has its own
    // delimiter, because the script address contains a closing parenthesis followed by a quote,
    // which would end a plain raw string.
    engine::Application::SetUrlOpener(opener);
    // German: a first address of its own, a script address as the second.
    WriteFile(texts / "de" / "links.json", R"json({"entries": [{"key": "link.website", "text": "https://corvessa.example/de/"},
        {"key": "link.support", "text": "javascript:alert(1)"}]})json");
    BuildWindow();
    SignIn();

    // Each click has to reach its button even where nothing may open, so that a missing line in
    // the record comes from the address and not from a missed click.
    auto clickBoth = [&] {
        EXPECT_TRUE(ui.Click(std::string(Header) + "Website").reached);
        EXPECT_TRUE(ui.Click(std::string(Header) + "Support").reached);
    };
    clickBoth();
    ui.Select(std::string(Header) + "Language", Czech);  // no first address, a mail address as the second
    clickBoth();
    ui.Select(std::string(Header) + "Language", German);
    clickBoth();
    // Six clicks give four addresses: two in English, only the mail address in Czech and only the
    // first in German, whose second is a script address. The list is in sorted order, because each
    // opener is a process of its own and they may write in any order.
    const std::vector<std::string> expected{"https://corvessa.example/de/", "https://corvessa.example/en/",
                                            "https://corvessa.example/en/support", "mailto:help@corvessa.example"};
    // Waits for at least four lines rather than exactly four, so that a surplus address ends in
    // the comparison below, which shows it, and not in a timeout.
    ASSERT_TRUE(Eventually([&] { return fs::exists(record) && Lines(record).size() >= expected.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a refused address would show by now
    auto opened = Lines(record);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, expected);
}

TEST_F(MainWindowTest, SignOutReturnsToTheSignInFormAndTheNextSignInSelectsTheSecondTabAgain) {
    const auto& ca = testsupport::TestCa::Instance();
    testsupport::AccountService service({ca.CertFile(), ca.KeyFile()}, "launcher-test", "client secret",
                                        {{"ada@example.com", "correct horse", "Ada"}});
    service.Start();
    // The client name and secret have to equal those the service was made with, and the address is
    // known only once the service runs, so this comes after Start.
    world.Deploy([&](DeploymentConfig& deployment) {
        deployment.AccountBaseUrl = service.BaseUrl();
        deployment.ClientId = "launcher-test";
        deployment.ClientSecret = "client secret";
    });
    // Has to come before the panel starts: what the sign-in stores then stays in the test's
    // folder, and no session of an earlier run is found there, so the form appears.
    engine::Application::SetPersistentDataPath(dir / "persistent");
    engine::Application::SetCommonAppDataFolder(dir / "common");
    platform::DataProtection::SetKeyFolder(dir / "keys");
    BuildWindow();
    BuildSignInPanel();
    ui.RunFrames(1);
    ASSERT_TRUE(UiDriver::IsVisible(Form)) << UiDriver::Outline();

    SignInWithForm();
    EXPECT_FALSE(UiDriver::IsVisible(Form));
    EXPECT_TRUE(ui.Click(Install).reached);  // Quenly, on the second tab
    // Leaves the second tab on purpose. Without this, the check after the next sign-in could not
    // tell a new selection from one that was simply left standing.
    ui.Click(FirstTab);
    ASSERT_EQ(window->ShownController, tavrin);

    EXPECT_TRUE(ui.Click(std::string(Header) + "SignOut").reached);
    // Checked straight after the click: the window closes and the form returns without waiting for
    // the service, while the token goes only later.
    EXPECT_FALSE(window->Initialised);
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/Window/Content"));
    EXPECT_TRUE(UiDriver::IsVisible(Form));
    // The session ends once the service answered; it saw one sign-out.
    ASSERT_TRUE(FramesUntil([&] { return !AccountManager::Instance().Token().has_value(); }));
    // Gives a second sign-out request time to arrive, so the count of one below means something.
    ui.RunFrames(10);
    EXPECT_EQ(service.Requests(testsupport::AccountService::Endpoint::Logout).size(), 1u);
    EXPECT_TRUE(quenlyController->InstallRunning()) << "the sign-out stopped the install";

    // Signed in again: the second tab, the install still under way, one subscription.
    SignInWithForm();
    EXPECT_TRUE(window->SecondTab->IsOn());
    EXPECT_FALSE(window->FirstTab->IsOn());
    EXPECT_TRUE(UiDriver::IsVisible("Launcher/Window/Content/Tabs/SecondHighlight"));
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/Window/Content/Tabs/FirstHighlight"));
    EXPECT_EQ(window->ShownController, quenlyController);
    // The window listens to the shown edition only: one handler on Quenly and none on Tavrin. If
    // signing out kept the old subscription, the counts would be higher and a change would refresh
    // the card twice or for the wrong edition.
    EXPECT_EQ(quenlyController->Model.Changed.HandlerCount(), 1u);
    EXPECT_EQ(tavrin->Model.Changed.HandlerCount(), 0u);
    EXPECT_EQ(Shown(), (CardView{StatusText(MainWindow::InstallingKey), false, false, false, false, false, true, false}));
    // The install begun before the sign-out runs to its end, and the card follows it through the
    // new subscription.
    ASSERT_TRUE(RunUntilState(*quenlyController, EditionState::UpdateAvailable));
    EXPECT_EQ(UiDriver::Text(Status), StatusText(MainWindow::UpdateAvailableKey));
    EXPECT_EQ(UiDriver::Text(Version), "1.0");
}

}  // namespace apptest
