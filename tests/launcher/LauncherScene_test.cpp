// ctest-labels: server threaded
// The whole launcher scene, headless, against nginx (editions, patches, the launcher's version
// file) and the account-service stand-in, driven the way a person would.
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/Scene.h"
#include "launcher/LauncherScene.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/SelfUpdatePanel.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "tests/app/EditionFixture.h"
#include "tests/support/AccountService.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/UiDriver.h"

namespace {

using launcher::LauncherScene;
using Paths = LauncherScene::Paths;
using testsupport::AccountService;
using testsupport::UiDriver;
using Endpoint = AccountService::Endpoint;

constexpr const char* Email = "demo@example.com";
constexpr const char* Password = "demo";
// The two editions' executables differ, so each has a desktop shortcut of its own.
const std::string TavrinExecutable{launchercore::InstallConfig::ExecutableFileName};  // the default
const std::string QuenlyExecutable = "Corvessa Quenly";
constexpr const char* VersionCaption = "Launcher/MainInterface/MainWindowRoot/Content/Card/VersionCaption";

class LauncherSceneTest : public apptest::EditionTest {
protected:
    LauncherSceneTest() {
        engine::Application::SetPersistentDataPath(dir / "persistent");
        Publish();
        second = PublishEdition("Quenly", 300000, QuenlyExecutable);
        secondServer = Serve(second->PatchOutputFolder);
        apptest::WriteFile(PatchOutput() / "launcher" / "version.txt", engine::Application::Version() + "\n");
        account.Start();

        config = launchercore::DeploymentConfig::Current();
        config.AccountBaseUrl = account.BaseUrl();
        config.LauncherVersionUrl = server->BaseUrl() + "launcher/version.txt";
        config.LauncherInstallerUrl = server->BaseUrl() + "launcher/setup.sh";
        config.LauncherInstallerFileName = "setup.sh";
        config.FirstEdition = Edition("Tavrin", server->BaseUrl());
        config.SecondEdition = Edition("Quenly", secondServer->BaseUrl(), QuenlyExecutable);
        launchercore::DeploymentConfig::SetCurrent(config);
    }

    static launchercore::DeploymentConfig::Edition Edition(const std::string& name, const std::string& base,
                                                           const std::string& executable = TavrinExecutable) {
        return {name, base + "patchlist.txt", base, base + "package/", executable};
    }
    bool HasShortcut(const std::string& executable) const { return std::filesystem::exists(dir / "Common" / (executable + ".url")); }

    // Builds the scene afresh, as a start of the launcher does.
    void Start() {
        engine::Scene::DestroyAll();
        LauncherScene::Build(config);
    }
    bool Until(const std::function<bool()>& condition, int seconds = 60) {
        return FramesUntil(condition, std::chrono::seconds(seconds));
    }
    bool Shows(const char* path, int seconds = 60) {
        return Until([&] { return UiDriver::IsVisible(path); }, seconds);
    }
    void SignInFromTheForm() {
        ASSERT_TRUE(Shows(Paths::Form)) << UiDriver::Outline();
        ui.Type(Paths::Email, Email);
        ui.Type(Paths::Password, Password);
        ui.Click(Paths::SignIn);
        ASSERT_TRUE(Shows(Paths::Content)) << UiDriver::Outline();
    }
    static std::string Localized(const char* key) { return launchercore::LocalizationManager::Instance().Get(key); }

    UiDriver ui;
    const testsupport::TestCa& ca = testsupport::TestCa::Instance();
    AccountService account{{ca.CertFile(), ca.KeyFile()},
                           launchercore::DeploymentConfig::Current().ClientId,
                           launchercore::DeploymentConfig::Current().ClientSecret,
                           {{Email, Password, "Demo User"}}};
    std::unique_ptr<launchercore::InstallConfig> second;
    std::unique_ptr<testsupport::NginxServer> secondServer;
    launchercore::DeploymentConfig config;
};

// No newer launcher: the self-update panel gives way to the sign-in form; nothing of the main
// window shows and no edition has started.
TEST_F(LauncherSceneTest, WithoutANewerLauncherTheSignInFormOpens) {
    Start();
    ASSERT_TRUE(Shows(Paths::Form)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::Find(Paths::SelfUpdate)->ActiveSelf());
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Content));
    EXPECT_EQ(UiDriver::Text(Paths::Email), "");
    EXPECT_EQ(Requests("patchlist.txt"), 0u) << "the edition controllers start only after the sign-in";
}

// Sign in from the form, install the shown edition, update it, switch the language, sign out;
// then a new start signs in with the remembered sign-in at once.
TEST_F(LauncherSceneTest, SignInInstallUpdateLanguageSignOutAndTheRememberedSignIn) {
    Start();
    SignInFromTheForm();
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Form));
    EXPECT_FALSE(UiDriver::Find("Launcher/MainInterface/SignInBackdrop")->ActiveSelf()) << "the form's sign-in hides the sign-in screen";
    // The second tab is shown first: its edition is not installed.
    ASSERT_TRUE(Shows(Paths::Install)) << UiDriver::Outline();
    EXPECT_TRUE(UiDriver::IsVisible("Launcher/MainInterface/MainWindowRoot/Content/Card/SecondTitle"));
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Uninstall));
    ui.RunFrames(1);
    EXPECT_FALSE(UiDriver::IsVisible(VersionCaption)) << "no caption without a version";

    // Installing 1.0 from the package; the published 1.1 then offers an update.
    ui.Click(Paths::Install);
    EXPECT_TRUE(Shows(Paths::PackagePanel, 10)) << UiDriver::Outline();
    ASSERT_TRUE(Shows(Paths::Update, 120)) << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.0");
    ui.RunFrames(1);  // the caption follows the version text at the next update
    EXPECT_TRUE(UiDriver::IsVisible(VersionCaption));
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Uninstall));
    ui.Click(Paths::Update);
    EXPECT_TRUE(Shows(Paths::UpdateProgress, 10)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Uninstall)) << "no uninstall while updating";
    ASSERT_TRUE(Shows(Paths::Launch, 120)) << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.1");
    EXPECT_EQ(apptest::Differences(root / "CorvessaQuenly", second->VersionStoreFolder / "1.1" / "CorvessaQuenly"),
              std::vector<std::string>{});

    // Another language re-localizes every visible text at once.
    const std::string englishStatus = UiDriver::Text(Paths::Status);
    ui.Select(Paths::Language, launchercore::AppInfo::IndexOfLanguage("de"));
    EXPECT_EQ(launchercore::LocalizationManager::Instance().CurrentLanguage(), "de");
    EXPECT_NE(UiDriver::Text(Paths::Status), englishStatus);
    EXPECT_EQ(UiDriver::Text(std::string(Paths::Launch) + "/Label"), "Spielen");
    EXPECT_EQ(UiDriver::Text(std::string(Paths::SignOut) + "/Label"), "Abmelden");
    ui.Select(Paths::Language, 0);

    // Sign-out shows the form again; the server sees one sign-out.
    ui.Click(Paths::SignOut);
    ASSERT_TRUE(Shows(Paths::Form)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Content));
    EXPECT_TRUE(Until([&] { return account.Requests(Endpoint::Logout).size() == 1; }, 10));
    EXPECT_EQ(UiDriver::Text(Paths::Password), "");

    // Signing in again (the remembered sign-in was forgotten at sign-out), then a new start: the
    // remembered sign-in opens the main window without input.
    SignInFromTheForm();
    const size_t tokenRequests = account.Requests(Endpoint::Token).size();
    Start();
    ASSERT_TRUE(Shows(Paths::Content)) << UiDriver::Outline();
    EXPECT_EQ(account.Requests(Endpoint::Token).size(), tokenRequests + 1);
    EXPECT_TRUE(Shows(Paths::Launch, 30)) << "the installed edition is ready at once\n" << UiDriver::Outline();
}

// The busy overlay lies above the form: while a sign-in runs, a second click reaches the
// overlay, not the button, and one token request is sent.
TEST_F(LauncherSceneTest, WhileASignInRunsTheOverlayTakesTheClicks) {
    account.Set(Endpoint::Token, {.Delay = std::chrono::milliseconds(3000)});
    Start();
    ASSERT_TRUE(Shows(Paths::Form)) << UiDriver::Outline();
    ui.Type(Paths::Email, Email);
    ui.Type(Paths::Password, Password);
    ui.Click(Paths::SignIn);
    auto second = ui.Click(Paths::SignIn);
    EXPECT_EQ(second.hitPath, Paths::BusyOverlay) << UiDriver::Outline();
    EXPECT_FALSE(second.reached);
    account.ReleaseHeld();
    ASSERT_TRUE(Shows(Paths::Content)) << UiDriver::Outline();
    EXPECT_EQ(account.Requests(Endpoint::Token).size(), 1u);
}

// A newer launcher whose installer fails its check: the update panel says so, and the launcher
// goes on to the sign-in form with the running version.
TEST_F(LauncherSceneTest, ARefusedLauncherUpdateIsShownAndTheSignInFormOpens) {
    apptest::WriteFile(PatchOutput() / "launcher" / "version.txt", "999.0\n");
    apptest::WriteFile(PatchOutput() / "launcher" / "setup.sh", "#!/bin/sh\necho unsigned\n");
    Start();
    auto updater = UiDriver::Find(Paths::SelfUpdate)->GetComponent<launchercore::SelfUpdatePanel>();
    updater->FailureNoticeSeconds = 0.5f;
    const std::string failed = Localized(launchercore::SelfUpdatePanel::FailedKey);
    ASSERT_TRUE(Until([&] { return UiDriver::Text("Launcher/SelfUpdate/UpdatePanel/StatusText") == failed; }, 30))
        << UiDriver::Outline();
    EXPECT_TRUE(UiDriver::IsVisible(Paths::UpdatePanel));
    ASSERT_TRUE(Shows(Paths::Form, 10)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::Find(Paths::SelfUpdate)->ActiveSelf());
    EXPECT_FALSE(engine::Application::IsQuitRequested());
}

// Signing out where the remembered sign-in cannot be deleted ends the session all the same: the
// form stays, says so, and nothing signs in again.
TEST_F(LauncherSceneTest, SignOutWithAReadOnlyDataFolderStaysSignedOutAndSaysSo) {
    Start();
    SignInFromTheForm();
    testsupport::ReadOnlyFolder readOnly(dir / "persistent");
    if (!readOnly.Effective()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
    const size_t tokenRequests = account.Requests(Endpoint::Token).size();
    ui.Click(Paths::SignOut);
    ASSERT_TRUE(Shows(Paths::Form)) << UiDriver::Outline();
    const std::string notice = Localized(launchercore::LoginPanel::NotForgottenKey);
    EXPECT_TRUE(Until([&] { return UiDriver::Text(Paths::SignInError) == notice; }, 10)) << UiDriver::Outline();
    EXPECT_TRUE(Until([&] { return account.Requests(Endpoint::Logout).size() == 1; }, 10));
    ui.RunFrames(30);
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Form));
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Content));
    EXPECT_EQ(account.Requests(Endpoint::Token).size(), tokenRequests) << "nothing signed in again";
}

// Switching tabs shows the other edition while an install of the first goes on. With both
// installed, each has its shortcut, and uninstalling one leaves the other's.
TEST_F(LauncherSceneTest, TabsSwitchEditionsWhileAnInstallGoesOnAndEachKeepsItsShortcut) {
    Start();
    SignInFromTheForm();
    ASSERT_TRUE(Shows(Paths::Install)) << UiDriver::Outline();
    ui.Click(Paths::Install);
    ASSERT_TRUE(Shows(Paths::PackagePanel, 10)) << UiDriver::Outline();

    ui.Click(Paths::FirstTab);
    EXPECT_TRUE(UiDriver::IsVisible("Launcher/MainInterface/MainWindowRoot/Content/Card/FirstTitle"));
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/MainInterface/MainWindowRoot/Content/Card/SecondTitle"));
    ASSERT_TRUE(Shows(Paths::Install)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::IsVisible(Paths::PackagePanel));

    EXPECT_TRUE(Until([&] { return std::filesystem::exists(root / "CorvessaQuenly" / QuenlyExecutable); }, 120))
        << "the other install went on";
    ui.Click(Paths::SecondTab);
    ASSERT_TRUE(Shows(Paths::Update, 60)) << UiDriver::Outline();
    EXPECT_TRUE(HasShortcut(QuenlyExecutable));

    ui.Click(Paths::FirstTab);
    ui.Click(Paths::Install);
    ASSERT_TRUE(Shows(Paths::Update, 120)) << UiDriver::Outline();
    EXPECT_TRUE(HasShortcut(TavrinExecutable));
    EXPECT_TRUE(HasShortcut(QuenlyExecutable));

    ui.Click(Paths::Uninstall);
    ASSERT_TRUE(Shows(Paths::Install, 30)) << UiDriver::Outline();
    EXPECT_FALSE(HasShortcut(TavrinExecutable));
    EXPECT_TRUE(HasShortcut(QuenlyExecutable)) << "uninstalling one edition kept the other's shortcut";
    EXPECT_TRUE(std::filesystem::exists(root / "CorvessaQuenly" / QuenlyExecutable));
}

}  // namespace
