// ctest-labels: server threaded
// The whole launcher scene, headless, in the folders scripts/main.sh gives the launcher, driven
// the way a person would.
#include <gtest/gtest.h>

#include <regex>

#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/app/SelfUpdatePanel.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/launcher/LauncherSceneFixture.h"
#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/installation/PatchInfo.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/SmallFileSystem.h"

namespace {

using namespace launchertest;
using launchercore::EditionTexts::LaunchFailed;

constexpr const char* VersionCaption = "Launcher/MainInterface/MainWindowRoot/Content/Card/VersionCaption";
constexpr const char* StepBar = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdatePanel/UpdateStepBar";
constexpr const char* Busy = "Launcher/MainInterface/MainWindowRoot/Content/Card/BusyIndicator";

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
    testsupport::ReadOnlyFolder readOnly(engine::Application::PersistentDataPath());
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
    EXPECT_TRUE(HasShortcut("CorvessaQuenly"));

    ui.Click(Paths::FirstTab);
    ui.Click(Paths::Install);
    ASSERT_TRUE(Shows(Paths::Update, 120)) << UiDriver::Outline();
    EXPECT_TRUE(HasShortcut("CorvessaTavrin"));
    EXPECT_TRUE(HasShortcut("CorvessaQuenly"));

    ui.Click(Paths::Uninstall);
    ASSERT_TRUE(Shows(Paths::Install, 30)) << UiDriver::Outline();
    EXPECT_FALSE(HasShortcut("CorvessaTavrin"));
    EXPECT_TRUE(HasShortcut("CorvessaQuenly")) << "uninstalling one edition kept the other's shortcut";
    EXPECT_TRUE(std::filesystem::exists(root / "CorvessaQuenly" / QuenlyExecutable));
}

// Play starts the installed edition from the folder the install used, without arguments, and
// ends the launcher, in the folders of scripts/main.sh and of the by-hand command alike. A start
// that fails is told on the card, and the launcher stays open.
TEST_F(LauncherSceneTest, PlayStartsTheInstalledEditionAndEndsTheLauncher) {
    apptest::WriteFile(second->PatchOutputFolder / "patchlist.txt", "");  // no newer version
    for (Folders folders : {Folders::MainJob, Folders::ByHand}) {
        SCOPED_TRACE(Name(folders));
        UseFolders(folders);
        fs::remove(launchRecord);
        Start();
        SignInFromTheForm();
        ASSERT_TRUE(Shows(Paths::Install)) << UiDriver::Outline();
        ui.Click(Paths::Install);
        ASSERT_TRUE(Shows(Paths::Launch, 120)) << UiDriver::Outline();
        ui.Click(Paths::Launch);
        EXPECT_TRUE(engine::Application::IsQuitRequested());
        ASSERT_TRUE(apptest::Eventually([&] { return apptest::Lines(launchRecord).size() >= 2; }));
        EXPECT_EQ(apptest::Lines(launchRecord),
                  (std::vector<std::string>{fs::canonical(root / "CorvessaQuenly").string(), "args:0"}));
        EXPECT_TRUE(HasShortcut("CorvessaQuenly")) << "the shortcut names the same folder";
        engine::Application::ResetQuit();
    }

    fs::remove(root / "CorvessaQuenly" / QuenlyExecutable);
    ui.Click(Paths::Launch);
    EXPECT_FALSE(engine::Application::IsQuitRequested());
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Failure));
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized(LaunchFailed.data()));
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Launch));
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Uninstall));
}

// After a failure the card tells it in the chosen language, keeps the technical detail for the
// install log, and offers what makes sense: Install again after a failed install (which works
// once the server is back); Update again, Play and Uninstall after a failed update; Install again
// and Uninstall beside an installed-version file that holds no version.
TEST_F(LauncherSceneTest, AfterAFailureTheCardTellsItPlainlyAndOffersTheWayOn) {
    std::atomic<bool> serverBack = false;
    auto packages = ServeScripted(second->PatchOutputFolder, [&](const std::string& path, const std::string& body,
                                                                httplib::Response& response) {
        if (serverBack || path != "package/package.zip") return false;
        ScriptedHttpServer::ServeTruncated(response, body, body.size() / 2);  // the connection drops
        return true;
    });
    config.SecondEdition.PackageBaseUrl = packages->BaseUrl() + "package/";
    // The patch list names another SHA-1 for the archive: every update fails its check.
    const fs::path list = second->PatchOutputFolder / "patchlist.txt";
    std::string line = apptest::ReadFile(list);
    const auto first = line.find('>'), hash = line.find('>', first + 1), end = line.find('>', hash + 1);
    apptest::WriteFile(list, line.replace(hash + 1, end - hash - 1, "AAAAAAAAAAAAAAAAAAAAAAAAAAA="));

    Start();
    SignInFromTheForm();
    ui.Select(Paths::Language, launchercore::AppInfo::IndexOfLanguage("de"));
    const std::string installLabel = std::string(Paths::Install) + "/Label", updateLabel = std::string(Paths::Update) + "/Label";
    const fs::path installLog = root / "CorvessaQuenly" / "Logs" / "update.log";
    auto logHolds = [&](const std::string& text) {
        for (const auto& logged : apptest::Lines(installLog))
            if (logged.find(text) != std::string::npos) return true;
        return false;
    };

    ui.Click(Paths::Install);
    ASSERT_TRUE(Shows(Paths::Failure, 60)) << UiDriver::Outline();
    ui.RunFrames(1);  // a label shown for the first time starts
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.download"));
    EXPECT_EQ(UiDriver::Text(installLabel), "Neu installieren");
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Uninstall));
    EXPECT_TRUE(logHolds("transfer closed")) << "the technical detail";
    EXPECT_EQ(UiDriver::Outline().find("transfer closed"), std::string::npos) << UiDriver::Outline();

    serverBack = true;
    ui.Click(Paths::Install);
    ASSERT_TRUE(Shows(Paths::Update, 120)) << UiDriver::Outline();
    ui.RunFrames(1);
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure));
    EXPECT_EQ(UiDriver::Text(updateLabel), "Aktualisieren");

    ui.Click(Paths::Update);
    ASSERT_TRUE(Shows(Paths::UpdateProgress, 10)) << UiDriver::Outline();
    ASSERT_TRUE(Shows(Paths::Failure, 120)) << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.update"));
    EXPECT_EQ(UiDriver::Text(updateLabel), "Erneut aktualisieren");
    for (const char* offered : {Paths::Update, Paths::Launch, Paths::Uninstall})
        EXPECT_TRUE(UiDriver::IsVisible(offered)) << offered << "\n" << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.0");

    // An installed-version file that holds no version, found at the next start.
    apptest::WriteFile(root / "CorvessaQuenly" / "version.dat", "\x01\x02 not a version file\r\n");
    Start();
    ASSERT_TRUE(Shows(Paths::Failure, 30)) << UiDriver::Outline();
    ui.RunFrames(1);
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.versionUnreadable"));
    EXPECT_EQ(UiDriver::Text(installLabel), "Neu installieren");
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Uninstall));
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Launch));
    ui.Click(Paths::Uninstall);
    EXPECT_FALSE(fs::exists(root / "CorvessaQuenly"));
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure));
    EXPECT_EQ(UiDriver::Text(installLabel), "Installieren");
}

// A patch server that takes the request and never answers neither freezes the window nor
// leaves it half drawn: the card shows the edition as being checked, the tabs answer, and the
// check gives up after the transfer time-out.
TEST_F(LauncherSceneTest, AHangingPatchServerNeitherFreezesNorHalfDrawsTheWindow) {
    std::atomic<bool> holding = false;
    std::unique_ptr<ScriptedHttpServer> hanging;
    hanging = ServeScripted(second->PatchOutputFolder, [&](const std::string& path, const std::string&, httplib::Response& response) {
        if (path != "patchlist.txt") return false;
        holding = true;
        hanging->Pause(30s);
        holding = false;
        response.status = 503;
        return true;
    });
    config.SecondEdition.PatchListUrl = hanging->BaseUrl() + "patchlist.txt";
    config.LowSpeedTimeSeconds = 2;  // the time-out: a transfer that stalls this long ends
    world.Deploy([&](launchercore::DeploymentConfig& current) { current = config; });
    InstallQuenly("1.0");

    Start();
    SignInFromTheForm();
    ASSERT_TRUE(Until([&] { return holding.load(); }, 10)) << "the patch list was not asked for";
    ui.RunFrames(1);
    EXPECT_TRUE(holding) << "a frame ran while the server held the request";
    EXPECT_EQ(UiDriver::Text(Paths::Status), Localized("mainwindow.status.checking"));
    EXPECT_TRUE(UiDriver::IsVisible(Busy));
    EXPECT_TRUE(UiDriver::IsVisible("Launcher/MainInterface/MainWindowRoot/Content/Card/SecondTitle"));
    ui.Click(Paths::FirstTab);
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Install)) << "the other tab answers\n" << UiDriver::Outline();
    ui.Click(Paths::SecondTab);
    EXPECT_TRUE(holding);
    EXPECT_EQ(UiDriver::Text(Paths::Status), Localized("mainwindow.status.checking"));

    ASSERT_TRUE(Shows(Paths::Launch, 20)) << UiDriver::Outline();
    EXPECT_TRUE(holding) << "the launcher gave up; the server did not answer";
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Uninstall));
}

// While an update downloads a patch, its second bar moves with the download's percent, and its
// text tells the rate of the last second (here about 100 KiB/s), also in the download's first
// second and however long the card was shown before.
TEST_F(LauncherSceneTest, TheUpdatesSecondBarFollowsTheDownloadAndTellsItsRecentRate) {
    std::unique_ptr<ScriptedHttpServer> paced;
    paced = ServeScripted(second->PatchOutputFolder, [&](const std::string&, const std::string& body, httplib::Response& response) {
        if (body.size() < 64 * 1024) return false;
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&, body](size_t offset, size_t, httplib::DataSink& sink) {
                                          paced->Pause(100ms);
                                          sink.write(body.data() + offset, std::min<size_t>(10 * 1024, body.size() - offset));
                                          return true;
                                      });
        return true;
    });
    config.SecondEdition = Edition("Quenly", paced->BaseUrl(), QuenlyExecutable);
    InstallQuenly("1.0");

    Start();
    SignInFromTheForm();
    ASSERT_TRUE(Shows(Paths::Update, 30)) << UiDriver::Outline();
    Until([] { return false; }, 1);  // a person reads the card before clicking
    ui.Click(Paths::Update);
    const std::regex download(R"((\d+)% - ([\d.]+) (B|KiB|MiB)/.* - ([\d.]+) (B|KiB|MiB)/s)");
    const std::map<std::string, double> unit{{"B", 1}, {"KiB", 1024}, {"MiB", 1024 * 1024}};
    int moving = 0, rated = 0;
    ASSERT_TRUE(Until([&] {
        std::smatch m;
        const std::string text = UiDriver::Text(std::string(StepBar) + "Label");
        if (std::regex_match(text, m, download) && std::stoi(m[1]) > 0) {
            EXPECT_NEAR(UiDriver::FillScale(StepBar), std::stoi(m[1]) / 100.0, 0.011) << text;
            ++moving;
            // From the second piece of the download on, there is a rate to tell.
            if (std::stod(m[2]) * unit.at(m[3]) >= 20 * 1024) {
                const double rate = std::stod(m[4]) * unit.at(m[5]) / 1024;
                EXPECT_TRUE(rate > 40 && rate < 250) << text;
                ++rated;
            }
        }
        return UiDriver::IsVisible(Paths::Launch);
    }, 120)) << UiDriver::Outline();
    EXPECT_GT(moving, 3);
    EXPECT_GT(rated, 3);
}

// Each edition's desktop shortcut is its own and starts that edition, in its folder, without
// arguments, whatever names the settings give: two editions shown under one name, and names with
// the characters a desktop entry must escape ('%' among them). Uninstalling one edition leaves
// the other's shortcut, which still starts it.
TEST_F(LauncherSceneTest, EachEditionHasAShortcutOfItsOwnThatStartsIt) {
    if (testsupport::GioProgram().empty()) GTEST_SKIP() << testsupport::GioMissingMessage();
    struct Case {
        std::string firstName, firstExecutable, secondName, secondExecutable;
    };
    for (const Case& c : {
             Case{"Tavrin", "Corvessa", "Quenly", "Corvessa"},
             Case{"Tav%rin 100%", "%U 100% %%", "Quenly", "%f"},
             Case{"Tavrin $HOME `x`", "Cor \"vessa\" ;#=", " Quenly é", "Kvenlý Ω's"},
         }) {
        SCOPED_TRACE(c.firstExecutable + " / " + c.secondExecutable);
        const std::string firstFolder = "Corvessa" + c.firstName, secondFolder = "Corvessa" + c.secondName;
        fs::remove_all(desktop);
        fs::create_directories(desktop);
        fs::copy(Stored("1.0"), root / firstFolder, fs::copy_options::recursive);
        fs::rename(root / firstFolder / TavrinExecutable, root / firstFolder / c.firstExecutable);
        fs::copy(second->VersionStoreFolder / "1.0" / "CorvessaQuenly", root / secondFolder, fs::copy_options::recursive);
        fs::rename(root / secondFolder / QuenlyExecutable, root / secondFolder / c.secondExecutable);
        config.FirstEdition = Edition(c.firstName, server->BaseUrl(), c.firstExecutable);
        config.SecondEdition = Edition(c.secondName, secondServer->BaseUrl(), c.secondExecutable);
        world.Deploy([&](launchercore::DeploymentConfig& current) { current = config; });

        Start();
        SignIn();
        ASSERT_TRUE(Shows(Paths::Update)) << UiDriver::Outline();
        ASSERT_TRUE(Until([&] { return HasShortcut(firstFolder) && HasShortcut(secondFolder); }, 10))
            << "shortcuts: " << ShortcutProgram(firstFolder).value_or("none") << ", " << ShortcutProgram(secondFolder).value_or("none");
        EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 2);
        EXPECT_EQ(StartFromShortcut(firstFolder), (std::vector<std::string>{fs::canonical(root / firstFolder).string(), "args:0"}));
        EXPECT_EQ(StartFromShortcut(secondFolder), (std::vector<std::string>{fs::canonical(root / secondFolder).string(), "args:0"}));

        ui.Click(Paths::Uninstall);
        ASSERT_TRUE(Shows(Paths::Install, 10)) << UiDriver::Outline();
        EXPECT_FALSE(fs::exists(root / secondFolder));
        EXPECT_FALSE(fs::exists(desktop / (secondFolder + ".desktop")));
        EXPECT_TRUE(HasShortcut(firstFolder)) << "uninstalling one edition kept the other's shortcut";
        EXPECT_EQ(StartFromShortcut(firstFolder), (std::vector<std::string>{fs::canonical(root / firstFolder).string(), "args:0"}));
        fs::remove_all(root / firstFolder);
    }
}

// Uninstall removes the edition whatever lies at its shortcut's place, and the card then follows
// what is on disk: Not installed, with Install. What is not this edition's shortcut (a folder,
// another edition's shortcut) stays where it is; this edition's shortcut that cannot be removed
// (a desktop that cannot be changed) is logged and told on the card.
TEST_F(LauncherSceneTest, UninstallLeavesTheCardAsTheDiskIsWhateverLiesAtTheShortcutsPlace) {
    enum class Planted { Folder, OtherEditionsShortcut, ShortcutOnAFixedDesktop };
    for (Planted planted : {Planted::Folder, Planted::OtherEditionsShortcut, Planted::ShortcutOnAFixedDesktop}) {
        SCOPED_TRACE(static_cast<int>(planted));
        InstallQuenly("1.0");
        Start();
        SignIn();
        ASSERT_TRUE(Shows(Paths::Uninstall)) << UiDriver::Outline();
        auto edition = UiDriver::Find(Paths::SecondEdition)->GetComponent<launchercore::EditionController>();
        const fs::path shortcut = desktop / edition->ShortcutFileName();
        std::optional<testsupport::ReadOnlyFolder> fixedDesktop;
        std::string expectedFailure;
        switch (planted) {
            case Planted::Folder:
                fs::remove(shortcut);
                fs::create_directories(shortcut / "inside");
                break;
            case Planted::OtherEditionsShortcut:
                fs::remove(shortcut);
                apptest::WriteFile(shortcut, platform::DesktopLink::Entry(root / "CorvessaTavrin" / "Corvessa",
                                                                          root / "CorvessaTavrin", "Corvessa"));
                break;
            case Planted::ShortcutOnAFixedDesktop:
                ASSERT_TRUE(HasShortcut("CorvessaQuenly"));
                fixedDesktop.emplace(desktop);
                if (!fixedDesktop->Effective()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
                expectedFailure = Localized("edition.failure.shortcut");
                break;
        }

        ui.Click(Paths::Uninstall);
        ui.RunFrames(1);
        EXPECT_FALSE(fs::exists(root / "CorvessaQuenly"));
        EXPECT_TRUE(UiDriver::IsVisible(Paths::Install)) << UiDriver::Outline();
        EXPECT_EQ(UiDriver::Text(std::string(Paths::Install) + "/Label"), launchercore::LocalizationManager::Instance().Get(launchercore::MainWindow::InstallKey));
        EXPECT_FALSE(UiDriver::IsVisible(Paths::Launch));
        EXPECT_FALSE(UiDriver::IsVisible(Paths::Uninstall));
        EXPECT_EQ(UiDriver::IsVisible(Paths::Failure), !expectedFailure.empty());
        if (!expectedFailure.empty()) {
            EXPECT_EQ(UiDriver::Text(Paths::Failure), expectedFailure);
            EXPECT_NE(apptest::ReadFile(dir / "player.log").find("Cannot delete the desktop shortcut " + shortcut.string()),
                      std::string::npos);
        }
        EXPECT_TRUE(fs::exists(shortcut)) << "what was not removed is still there";
        fixedDesktop.reset();
        fs::remove_all(shortcut);
    }
}

// A patch whose archive declares more than the disk has room for is refused before any of it is
// written: the card says there is not enough space and offers the update again, the edition
// stays at its version, and the disk never filled. On a small file system of its own (a tmpfs)
// holding the launcher's folder, where the machine lets the test mount one.
TEST_F(LauncherSceneTest, APatchTheDiskHasNoRoomForIsRefusedBeforeAnyOfItIsWritten) {
    testsupport::SmallFileSystem disk(root, 160ull << 20);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    fs::create_directories(root / "data");
    InstallQuenly("1.0");

    // The patch 1.0 -> 1.1 now brings 1.1's version file and a file of 256 MiB (of zeros, so the
    // archive itself is small).
    const fs::path staged = dir / "huge-patch" / "CorvessaQuenly";
    fs::create_directories(staged / "Data");
    fs::copy_file(second->VersionStoreFolder / "1.1" / "CorvessaQuenly" / "version.dat", staged / "version.dat");
    apptest::WriteFile(staged / "Data" / "huge.bin", "");
    fs::resize_file(staged / "Data" / "huge.bin", 256ull << 20);
    const launchercore::PatchInfo patch(launchercore::VersionNumber::Parse("1.0"), launchercore::VersionNumber::Parse("1.1"));
    const fs::path archive = second->PatchOutputFolder / patch.ArchiveName();
    launchercore::ArchiveTool::Compress(staged.parent_path(), archive, launchercore::PatchArchiveKind::Zip);
    apptest::WriteFile(second->PatchOutputFolder / "patchlist.txt",
                       "1.0>1.1>" + launchercore::HashUtil::Sha1FileBase64(archive) + ">Zip\n");

    Start();
    SignInFromTheForm();
    ASSERT_TRUE(Shows(Paths::Update)) << UiDriver::Outline();
    const uint64_t freeBefore = disk.FreeBytes();
    uint64_t leastFree = freeBefore;
    ui.Click(Paths::Update);
    ASSERT_TRUE(Until([&] {
        leastFree = std::min(leastFree, disk.FreeBytes());
        return UiDriver::IsVisible(Paths::Failure);
    }, 120)) << UiDriver::Outline();
    ui.RunFrames(1);
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.updateNoSpace"));
    EXPECT_EQ(UiDriver::Text(std::string(Paths::Update) + "/Label"), launchercore::LocalizationManager::Instance().Get(launchercore::MainWindow::UpdateAgainKey));
    for (const char* offered : {Paths::Update, Paths::Launch, Paths::Uninstall})
        EXPECT_TRUE(UiDriver::IsVisible(offered)) << offered << "\n" << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.0");
    EXPECT_EQ(apptest::Differences(root / "CorvessaQuenly", second->VersionStoreFolder / "1.0" / "CorvessaQuenly"),
              std::vector<std::string>{});
    // Only the archive and its manifest were written.
    EXPECT_GT(leastFree + fs::file_size(archive) + (4 << 20), freeBefore)
        << "the disk went down to " << leastFree << " free bytes of " << freeBefore;
}

}  // namespace
