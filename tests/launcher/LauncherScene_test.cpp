// ctest-labels: server threaded
// The whole launcher scene, headless, in the folders scripts/main.sh gives the launcher, driven
// the way a person would.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "engine/player/Player.h"
#include "engine/ui/EventSystem.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/app/SelfUpdatePanel.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/launcher/LauncherSceneFixture.h"
#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/installation/PatchInfo.h"
#include "tests/app/ZipFixture.h"
#include "launchercore/installation/PatchEngineTexts.h"
#include "tests/support/OpenGate.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ReadOnlyMount.h"
#include "tests/support/SmallFileSystem.h"

namespace {

using namespace launchertest;
using launchercore::EditionTexts::LaunchFailed;

constexpr const char* VersionCaption = "Launcher/MainInterface/MainWindowRoot/Content/Card/VersionCaption";
constexpr const char* StepBar = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdatePanel/UpdateStepBar";
constexpr const char* Busy = "Launcher/MainInterface/MainWindowRoot/Content/Card/BusyIndicator";
constexpr const char* PackageLabel = "Launcher/MainInterface/MainWindowRoot/Content/Card/PackagePanel/PackageBarLabel";
constexpr const char* OverallLabel = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdatePanel/UpdateOverallBarLabel";
constexpr const char* StepLabel = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdatePanel/UpdateStepBarLabel";
constexpr const char* NoBreakSpace = "\u00a0";
constexpr const char* FirstLink = "Launcher/MainInterface/MainWindowRoot/Content/Header/FirstLinkButton";
constexpr const char* SecondLink = "Launcher/MainInterface/MainWindowRoot/Content/Header/SecondLinkButton";

// Pieces of the screen texts of the other languages that the language never writes: none of them
// may be on screen while the language is chosen. The pieces are the texts cut at their
// placeholders, those of four letters or more.
std::vector<std::string> ForeignPieces(const std::string& language) {
    auto read = [](const std::string& code) {
        launchercore::LocalizationManager::Table texts;
        for (const auto& entry : fs::directory_iterator(fs::path(LAUNCHER_SOURCE_DIR) / "resources" / code))
            if (auto table = launchercore::LocalizationManager::Parse(apptest::ReadFile(entry.path()))) texts.merge(*table);
        return texts;
    };
    const auto own = read(language);
    std::vector<std::string> pieces;
    for (int i = 0; i < launchercore::AppInfo::LanguageCount; ++i) {
        const std::string other(launchercore::AppInfo::LanguageCodeAt(i));
        if (other == language) continue;
        for (const auto& [key, text] : read(other)) {
            if (key.starts_with("link.")) continue;  // web addresses, not words
            // The text cut at its placeholders ("{0}").
            for (std::size_t from = 0; from <= text.size();) {
                const std::size_t at = std::min(text.find('{', from), text.size());
                const std::string piece = text.substr(from, at - from);
                const std::size_t end = text.find('}', at);
                from = end == std::string::npos ? text.size() + 1 : end + 1;
                const auto first = piece.find_first_not_of(" :.,"), last = piece.find_last_not_of(" :.,");
                if (first == std::string::npos || last - first + 1 < 4) continue;
                const std::string trimmed = piece.substr(first, last - first + 1);
                if (std::none_of(own.begin(), own.end(), [&](const auto& t) { return t.second.find(trimmed) != std::string::npos; }))
                    pieces.push_back(trimmed);
            }
        }
    }
    return pieces;
}

// The foreign pieces among the texts on screen now.
std::vector<std::string> ForeignOnScreen(const std::vector<std::string>& foreign) {
    std::vector<std::string> found;
    for (const std::string& text : UiDriver::VisibleTexts())
        for (const std::string& piece : foreign)
            if (text.find(piece) != std::string::npos) found.push_back("\"" + piece + "\" in \"" + text + "\"");
    return found;
}

// The buttons on screen now that show without their label.
std::vector<std::string> ButtonsWithoutLabel() {
    std::vector<std::string> found;
    for (const std::string button : {Paths::Install, Paths::Update, Paths::Launch, Paths::Uninstall, Paths::CheckAgain,
                                     Paths::SignOut, FirstLink, SecondLink})
        if (UiDriver::IsVisible(button) && UiDriver::Text(button + "/Label").empty()) found.push_back(button);
    return found;
}

// The texts on screen now that hold one of the words.
std::vector<std::string> OnScreen(const std::vector<std::string>& words) {
    std::vector<std::string> found;
    for (const std::string& text : UiDriver::VisibleTexts())
        for (const std::string& word : words)
            if (text.find(word) != std::string::npos) found.push_back("\"" + text + "\"");
    return found;
}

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
    EXPECT_TRUE(Shows(Paths::PackagePanel, 10s)) << UiDriver::Outline();
    ASSERT_TRUE(Shows(Paths::Update, 120s)) << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.0");
    ui.RunFrames(1);  // the caption follows the version text at the next update
    EXPECT_TRUE(UiDriver::IsVisible(VersionCaption));
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Uninstall));
    ui.Click(Paths::Update);
    EXPECT_TRUE(Shows(Paths::UpdateProgress, 10s)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Uninstall)) << "no uninstall while updating";
    ASSERT_TRUE(Shows(Paths::Launch, 120s)) << UiDriver::Outline();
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
    EXPECT_TRUE(FramesUntil([&] { return account.Requests(Endpoint::Logout).size() == 1; }, 10s));
    EXPECT_EQ(UiDriver::Text(Paths::Password), "");

    // Signing in again (the remembered sign-in was forgotten at sign-out), then a new start: the
    // remembered sign-in opens the main window without input.
    SignInFromTheForm();
    const size_t tokenRequests = account.Requests(Endpoint::Token).size();
    Start();
    ASSERT_TRUE(Shows(Paths::Content)) << UiDriver::Outline();
    EXPECT_EQ(account.Requests(Endpoint::Token).size(), tokenRequests + 1);
    EXPECT_TRUE(Shows(Paths::Launch, 30s)) << "the installed edition is ready at once\n" << UiDriver::Outline();
}

// The busy overlay lies above the form: while a sign-in runs, a second click reaches the
// overlay, not the button, and one token request is sent.
TEST_F(LauncherSceneTest, WhileASignInRunsTheOverlayTakesTheClicks) {
    account.Set(Endpoint::Token, {.Delay = AccountService::UntilReleased});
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
    ASSERT_TRUE(FramesUntil([&] { return UiDriver::Text("Launcher/SelfUpdate/UpdatePanel/StatusText") == failed; }, 30s))
        << UiDriver::Outline();
    EXPECT_TRUE(UiDriver::IsVisible(Paths::UpdatePanel));
    ASSERT_TRUE(Shows(Paths::Form, 10s)) << UiDriver::Outline();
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
    EXPECT_TRUE(FramesUntil([&] { return UiDriver::Text(Paths::SignInError) == notice; }, 10s)) << UiDriver::Outline();
    EXPECT_TRUE(FramesUntil([&] { return account.Requests(Endpoint::Logout).size() == 1; }, 10s));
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
    ASSERT_TRUE(Shows(Paths::PackagePanel, 10s)) << UiDriver::Outline();

    ui.Click(Paths::FirstTab);
    EXPECT_TRUE(UiDriver::IsVisible("Launcher/MainInterface/MainWindowRoot/Content/Card/FirstTitle"));
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/MainInterface/MainWindowRoot/Content/Card/SecondTitle"));
    ASSERT_TRUE(Shows(Paths::Install)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::IsVisible(Paths::PackagePanel));

    EXPECT_TRUE(FramesUntil([&] { return std::filesystem::exists(root / "CorvessaQuenly" / QuenlyExecutable); }, 120s))
        << "the other install went on";
    ui.Click(Paths::SecondTab);
    ASSERT_TRUE(Shows(Paths::Update, 60s)) << UiDriver::Outline();
    EXPECT_TRUE(HasShortcut("CorvessaQuenly"));

    ui.Click(Paths::FirstTab);
    ui.Click(Paths::Install);
    ASSERT_TRUE(Shows(Paths::Update, 120s)) << UiDriver::Outline();
    EXPECT_TRUE(HasShortcut("CorvessaTavrin"));
    EXPECT_TRUE(HasShortcut("CorvessaQuenly"));

    ui.Click(Paths::Uninstall);
    ASSERT_TRUE(Shows(Paths::Install, 30s)) << UiDriver::Outline();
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
        ASSERT_TRUE(Shows(Paths::Launch, 120s)) << UiDriver::Outline();
        ui.Click(Paths::Launch);
        EXPECT_TRUE(engine::Application::IsQuitRequested());
        ASSERT_TRUE(Eventually([&] { return apptest::Lines(launchRecord).size() >= 2; }));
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
    EXPECT_EQ(UiDriver::Text(Paths::Status), "") << "one message: no \"ready to play\" above the failure";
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
    apptest::WriteFile(list, apptest::WithWrongArchiveHash(apptest::ReadFile(list)));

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
    ASSERT_TRUE(Shows(Paths::Failure, 60s)) << UiDriver::Outline();
    ui.RunFrames(1);  // a label shown for the first time starts
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.download"));
    EXPECT_EQ(UiDriver::Text(installLabel), "Neu installieren");
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Uninstall));
    EXPECT_TRUE(logHolds("transfer closed")) << "the technical detail";
    EXPECT_EQ(UiDriver::Outline().find("transfer closed"), std::string::npos) << UiDriver::Outline();

    serverBack = true;
    ui.Click(Paths::Install);
    ASSERT_TRUE(Shows(Paths::Update, 120s)) << UiDriver::Outline();
    ui.RunFrames(1);
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure));
    EXPECT_EQ(UiDriver::Text(updateLabel), "Aktualisieren");

    ui.Click(Paths::Update);
    ASSERT_TRUE(Shows(Paths::UpdateProgress, 10s)) << UiDriver::Outline();
    ASSERT_TRUE(Shows(Paths::Failure, 120s)) << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.updateDamaged"));
    EXPECT_EQ(UiDriver::Text(updateLabel), "Erneut aktualisieren");
    for (const char* offered : {Paths::Update, Paths::Launch, Paths::Uninstall})
        EXPECT_TRUE(UiDriver::IsVisible(offered)) << offered << "\n" << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.0");

    // An installed-version file that holds no version, found at the next start.
    apptest::WriteFile(root / "CorvessaQuenly" / "version.dat", "\x01\x02 not a version file\r\n");
    Start();
    ASSERT_TRUE(Shows(Paths::Failure, 30s)) << UiDriver::Outline();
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

// After Install again or Update again, no frame shows the failure the press replaced: neither
// the card's message nor the words of the failed attempt on a progress bar, from the frame of the
// press to the end of the new attempt. Nor does any frame show a button without its label.
TEST_F(LauncherSceneTest, AfterInstallAgainOrUpdateAgainNoFrameShowsTheFailureItReplaced) {
    std::atomic<bool> serverBack = false;
    auto packages = ServeScripted(second->PatchOutputFolder, [&](const std::string& path, const std::string&,
                                                                httplib::Response& response) {
        if (serverBack || path != "package/package.zip") return false;
        response.status = 404;
        return true;
    });
    config.SecondEdition.PackageBaseUrl = packages->BaseUrl() + "package/";
    // The patch list names another SHA-1 for the archive until it is mended.
    const fs::path list = second->PatchOutputFolder / "patchlist.txt";
    const std::string published = apptest::ReadFile(list);
    apptest::WriteFile(list, apptest::WithWrongArchiveHash(published));

    struct Press {
        const char* What;
        const char* Button;
        std::vector<std::string> Words;  // of the failed attempt's notices
        std::function<void()> Mend;      // what makes the next attempt succeed
        const char* Then;                // shown once it has
    };
    const Press presses[] = {
        {"Install again", Paths::Install, {"failed", "404"}, [&] { serverBack = true; }, Paths::Update},
        {"Update again", Paths::Update, {"failed", Localized("patch.failure.archiveHash")},
         [&] { apptest::WriteFile(list, published); }, Paths::Launch},
    };
    Start();
    auto edition = UiDriver::Find(Paths::SecondEdition)->GetComponent<launchercore::EditionController>();
    SignInFromTheForm();
    for (const Press& press : presses) {
        SCOPED_TRACE(press.What);
        ASSERT_TRUE(Shows(press.Button, 120s)) << UiDriver::Outline();
        ui.Click(press.Button);
        ASSERT_TRUE(Shows(Paths::Failure, 120s)) << UiDriver::Outline();
        // The failure's words: the card's message, and those of the failed attempt's notices.
        std::vector<std::string> failure = press.Words;
        failure.push_back(UiDriver::Text(Paths::Failure));
        ASSERT_FALSE(failure.back().empty()) << UiDriver::Outline();
        press.Mend();
        std::vector<std::string> shown;
        // The update's main bar keeps its title while the update names none: it may show only a
        // title the new update gave.
        const launchercore::ProgressModel& update = edition->Model.UpdateProgress;
        std::set<std::string> given;
        auto look = [&] {
            for (const std::string& text : OnScreen(failure)) shown.push_back(text);
            for (const std::string& button : ButtonsWithoutLabel()) shown.push_back(button + " without its label");
            if (!update.Title.empty()) given.insert(update.Title.Resolve());
            const std::string title = UiDriver::Text(OverallLabel);
            if (UiDriver::IsVisible(OverallLabel) && !title.empty() && !given.count(title))
                shown.push_back("\"" + title + "\" on the update's bar, which the new update did not give");
        };
        ui.Click(press.Button);
        look();
        ASSERT_TRUE(FramesUntil([&] {
            look();
            return UiDriver::IsVisible(press.Then) || UiDriver::IsVisible(Paths::Failure);
        }, 120s)) << UiDriver::Outline();
        EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure)) << UiDriver::Outline();
        EXPECT_EQ(shown, std::vector<std::string>{});
    }
}

// No frame shows a button without its label: from the sign-in through an install and an update,
// to the Play that ends the update. A button that appears in a frame has its label in that frame.
TEST_F(LauncherSceneTest, NoFrameShowsAButtonWithoutItsLabel) {
    std::vector<std::string> unlabelled;
    auto look = [&] {
        for (const std::string& button : ButtonsWithoutLabel()) unlabelled.push_back(button);
    };
    auto until = [&](const char* path) {
        return FramesUntil([&] {
            look();
            return UiDriver::IsVisible(path);
        }, 120s);
    };
    Start();
    ASSERT_TRUE(Shows(Paths::Form)) << UiDriver::Outline();
    ui.Type(Paths::Email, Email);
    ui.Type(Paths::Password, Password);
    ui.Click(Paths::SignIn);
    ASSERT_TRUE(until(Paths::Install)) << UiDriver::Outline();
    ui.Click(Paths::Install);
    look();
    ASSERT_TRUE(until(Paths::Update)) << UiDriver::Outline();
    ui.Click(Paths::Update);
    look();
    ASSERT_TRUE(until(Paths::Launch)) << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.1");
    EXPECT_EQ(unlabelled, std::vector<std::string>{});
}

// Each cause of a failed install or update is named on the card, in place of the state's status,
// beside the way on (Install again; or Update again, Play and Uninstall): a full disk, a folder
// that may not be written (found before anything is downloaded), a server that refused the
// request or has no such file, a server that cannot be reached or stopped answering, and a
// package or patch that is damaged or may not be installed.
TEST_F(LauncherSceneTest, AFailedInstallOrUpdateNamesItsCause) {
    namespace texts = launchercore::EditionTexts;
    const fs::path out = second->PatchOutputFolder;
    const std::string base = secondServer->BaseUrl();
    const std::string good = apptest::ReadFile(out / "package" / "package.zip");
    std::string damaged = good;
    damaged[damaged.find("PK\1\2") - 1000] ^= 0x55;
    apptest::WriteFile(out / "damaged" / "package.zip", damaged);
    apptest::WriteZip(out / "planted" / "package.zip", {{"CorvessaQuenly/version.dat", "x"}, {"CorvessaTavrin/version.dat", "x"}});
    std::vector<std::string> parts{"CorvessaQuenly/version.dat"};
    for (int i = 0; i < 1000; ++i) parts.push_back("CorvessaQuenly/Data/part" + std::to_string(i));  // 4 TiB declared
    apptest::WriteZipDeclaring(out / "huge" / "package.zip", parts, 10007, 0xFFFFFF00u);
    // A patch list that names another SHA-1 for the archive.
    apptest::WriteFile(out / "badhash.txt", apptest::WithWrongArchiveHash(apptest::ReadFile(out / "patchlist.txt")));
    // Below "damagedpatch/" the published patch with a damaged archive that its list names.
    const launchercore::PatchInfo patch(launchercore::VersionNumber::Parse("1.0"), launchercore::VersionNumber::Parse("1.1"));
    fs::create_directories(out / "damagedpatch");
    fs::copy(out / patch.ManifestName(), out / "damagedpatch" / patch.ManifestName());
    std::string damagedPatch = apptest::ReadFile(out / patch.ArchiveName());
    damagedPatch[damagedPatch.find("PK\1\2") - 1000] ^= 0x55;
    apptest::WriteFile(out / "damagedpatch" / patch.ArchiveName(), damagedPatch);
    apptest::WriteFile(out / "damagedpatch" / "patchlist.txt",
                       "1.0>1.1>" + launchercore::HashUtil::Sha1FileBase64(out / "damagedpatch" / patch.ArchiveName()) + ">Zip\n");
    // Below "unavailable/" a server answers 503; below "cut/" it breaks every transfer off halfway.
    for (const char* folder : {"unavailable", "cut"}) {
        fs::create_directories(out / folder);
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.is_regular_file()) fs::copy(entry.path(), out / folder / entry.path().filename());
        fs::copy(out / "package", out / folder / "package");
    }
    auto scripted = ServeScripted(out, [](const std::string& path, const std::string& body, httplib::Response& response) {
        if (path.starts_with("unavailable/")) {
            response.status = 503;
        } else if (path.starts_with("cut/")) {
            ScriptedHttpServer::ServeTruncated(response, body, body.size() / 2);
        } else {
            return false;
        }
        return true;
    });
    const std::string nobody = "https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/";
    // Requests of a package, a patch archive or a manifest.
    auto downloads = [&] {
        const auto uris = secondServer->RequestedUris();
        return std::count_if(uris.begin(), uris.end(), [](const std::string& uri) { return !uri.ends_with(".txt"); });
    };
    const fs::path dataFolder = root / "CorvessaQuenly" / "Data";

    enum class Fixed { ByMode, ByMount };  // how ReadOnly is made read-only
    struct Case {
        const char* What;
        bool Update;             // of the installed 1.0, else an install
        std::string BaseUrl;     // of the package, or of the patches
        std::string PatchList;   // below the base address
        fs::path ReadOnly;       // made read-only before the click
        std::string_view Shown;  // the card's message
        Fixed How = Fixed::ByMode;
    };
    const std::vector<Case> cases = {
        {"a package larger than the free space", false, base + "huge/", {}, {}, texts::NoSpace},
        {"a read-only install folder", false, base + "package/", {}, root, texts::NoPermission},
        {"a read-only folder of an earlier install", false, base + "package/", {}, root / "CorvessaQuenly", texts::NoPermission},
        {"a read-only download cache", false, base + "package/", {}, engine::Application::TemporaryCachePath(), texts::NoPermission},
        {"no such package", false, base + "missing/", {}, {}, texts::ServerRefused},
        {"a server that answers with an error", false, scripted->BaseUrl() + "unavailable/package/", {}, {}, texts::ServerRefused},
        {"no server", false, nobody + "package/", {}, {}, texts::DownloadFailed},
        {"a transfer broken off", false, scripted->BaseUrl() + "cut/package/", {}, {}, texts::DownloadFailed},
        {"a damaged package", false, base + "damaged/", {}, {}, texts::Damaged},
        {"a package with another edition's files", false, base + "planted/", {}, {}, texts::PackageRefused},
        {"an install folder on a read-only mount", false, base + "package/", {}, root, texts::NoPermission, Fixed::ByMount},
        {"a read-only game folder", true, base, "patchlist.txt", root / "CorvessaQuenly", texts::UpdateNoPermission},
        {"a game folder on a read-only mount", true, base, "patchlist.txt", root / "CorvessaQuenly",
         texts::UpdateNoPermission, Fixed::ByMount},
        // Found when the update first writes there; the files it changed before are put back.
        {"a game data folder on a read-only mount", true, base, "patchlist.txt", dataFolder, texts::UpdateNoPermission,
         Fixed::ByMount},
        {"a read-only download folder", true, base, "patchlist.txt", root / "Download", texts::UpdateNoPermission},
        {"no such patch", true, base + "nopatches/", "patchlist.txt", {}, texts::UpdateServerRefused},
        {"a patch server that answers with an error", true, scripted->BaseUrl() + "unavailable/", "patchlist.txt", {},
         texts::UpdateServerRefused},
        {"a patch transfer broken off", true, scripted->BaseUrl() + "cut/", "patchlist.txt", {}, texts::UpdateUnreachable},
        {"a patch that is not the published one", true, base, "badhash.txt", {}, texts::UpdateDamaged},
        {"a damaged patch", true, base + "damagedpatch/", "damagedpatch/patchlist.txt", {}, texts::UpdateDamaged},
    };
    bool signedIn = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(root / "CorvessaQuenly");
        if (c.Update) InstallQuenly("1.0");
        config.SecondEdition.PackageBaseUrl = c.Update ? base + "package/" : c.BaseUrl;
        config.SecondEdition.PatchBaseUrl = c.Update ? c.BaseUrl : base;
        config.SecondEdition.PatchListUrl = base + (c.Update ? c.PatchList : "patchlist.txt");
        Start();
        if (!signedIn) SignInFromTheForm();
        signedIn = true;
        const char* action = c.Update ? Paths::Update : Paths::Install;
        ASSERT_TRUE(Shows(action, 30s)) << UiDriver::Outline();
        std::optional<testsupport::ReadOnlyFolder> readOnly;
        std::optional<testsupport::ReadOnlyMount> mount;
        if (!c.ReadOnly.empty()) {
            fs::create_directories(c.ReadOnly);
            if (c.How == Fixed::ByMount) {
                mount.emplace(c.ReadOnly);
                if (!mount->Mounted()) {
                    std::cout << "skipped: " << mount->Reason() << "\n";
                    continue;
                }
            } else {
                readOnly.emplace(c.ReadOnly);
                if (!readOnly->Effective()) {
                    std::cout << "skipped: this file system cannot make a folder read-only for root\n";
                    continue;
                }
            }
        }
        const auto fetched = downloads();
        ui.Click(action);
        ASSERT_TRUE(Shows(Paths::Failure, 120s)) << UiDriver::Outline();
        ui.RunFrames(1);  // a label shown for the first time starts
        EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized(c.Shown.data()));
        EXPECT_EQ(UiDriver::Text(Paths::Status), "") << "one message for one state";
        if (c.Update) {
            EXPECT_EQ(UiDriver::Text(std::string(Paths::Update) + "/Label"), Localized(launchercore::MainWindow::UpdateAgainKey.data()));
            for (const char* offered : {Paths::Update, Paths::Launch, Paths::Uninstall})
                EXPECT_TRUE(UiDriver::IsVisible(offered)) << offered << "\n" << UiDriver::Outline();
            EXPECT_EQ(apptest::Differences(root / "CorvessaQuenly", second->VersionStoreFolder / "1.0" / "CorvessaQuenly"),
                      std::vector<std::string>{});
        } else {
            EXPECT_EQ(UiDriver::Text(std::string(Paths::Install) + "/Label"), Localized(launchercore::MainWindow::InstallAgainKey.data()));
            EXPECT_TRUE(UiDriver::IsVisible(Paths::Install));
        }
        if ((c.Shown == texts::NoPermission || c.Shown == texts::UpdateNoPermission) && c.ReadOnly != dataFolder) {
            EXPECT_EQ(downloads(), fetched) << "the folder is found unwritable before the download";
        }
        // Nothing the failed update downloaded or extracted is left in the launcher's folder.
        if (c.Update && c.ReadOnly != root / "Download") {
            EXPECT_TRUE(Eventually([&] { return !fs::exists(root / "Download") && !fs::exists(root / "Backup.discard"); }))
                << "what the update wrote is still in " << root;
        }
    }
}

// A patch server that takes the request and never answers neither freezes the window nor
// leaves it half drawn: the card shows the edition as being checked, the tabs answer, and the
// check gives up after the transfer time-out. The card then says that updates could not be
// checked (not that the edition is ready), keeps Play and Uninstall, and offers to check again;
// once the server answers, the check finds the newer version and offers it.
TEST_F(LauncherSceneTest, AHangingPatchServerNeitherFreezesNorHalfDrawsTheWindowNorPassesForNoUpdate) {
    std::atomic<bool> holding = false, paused = true;
    std::unique_ptr<ScriptedHttpServer> hanging;
    hanging = ServeScripted(second->PatchOutputFolder, [&](const std::string& path, const std::string&, httplib::Response& response) {
        if (path != "patchlist.txt" || !paused) return false;
        holding = true;
        hanging->Pause(30s);
        holding = false;
        response.status = 503;
        return true;
    });
    config.SecondEdition.PatchListUrl = hanging->BaseUrl() + "patchlist.txt";
    config.LowSpeedTimeSeconds = 2;  // the time-out: a transfer that stalls this long ends
    world.Deploy([&](launchercore::DeploymentConfig& current) { current = config; });
    InstallQuenly("1.0");  // 1.1 is published

    Start();
    SignInFromTheForm();
    ASSERT_TRUE(FramesUntil([&] { return holding.load(); }, 10s)) << "the patch list was not asked for";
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

    ASSERT_TRUE(Shows(Paths::Launch, 20s)) << UiDriver::Outline();
    EXPECT_TRUE(holding) << "the launcher gave up; the server did not answer";
    ui.RunFrames(1);  // a label shown for the first time starts
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized(launchercore::EditionTexts::UpdateCheckFailed.data()));
    EXPECT_EQ(UiDriver::Text(Paths::Status), "") << "one message, not \"ready to play\"";
    EXPECT_EQ(UiDriver::Text(std::string(Paths::CheckAgain) + "/Label"), Localized(launchercore::EditionTexts::CheckAgain.data()));
    for (const char* offered : {Paths::Launch, Paths::CheckAgain, Paths::Uninstall})
        EXPECT_TRUE(UiDriver::IsVisible(offered)) << offered << "\n" << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Update));
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.0");

    // The server answers again: checking again finds the newer version.
    paused = false;
    const size_t asked = hanging->Requests().size();
    EXPECT_TRUE(ui.Click(Paths::CheckAgain).reached) << UiDriver::Outline();
    ASSERT_TRUE(Shows(Paths::Update, 20s)) << UiDriver::Outline();
    EXPECT_GT(hanging->Requests().size(), asked);
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure));
    EXPECT_FALSE(UiDriver::IsVisible(Paths::CheckAgain));
    EXPECT_EQ(UiDriver::Text(Paths::Status), Localized("mainwindow.status.updateAvailable"));
}

// While an update downloads a patch from a server paced as scripts/main.sh paces its own (24 KiB
// a second, nginx sending each second's worth at once), the second bar moves with the download's
// percent, and its text tells a rate only once a second of the download lies behind it: at no
// frame above twice the pace, however long the card was shown before.
TEST_F(LauncherSceneTest, TheUpdatesSecondBarFollowsTheDownloadAndTellsNoRateItsServerCannotGive) {
    constexpr double Pace = 24 * 1024;
    auto paced = std::make_unique<testsupport::NginxServer>(testsupport::NginxOptions{
        .Root = second->PatchOutputFolder, .Tls = true, .ServerConfig = "location ~ \\.(zip|patch)$ { limit_rate 24k; }"});
    config.SecondEdition = Edition("Quenly", paced->BaseUrl(), QuenlyExecutable);
    InstallQuenly("1.0");

    Start();
    SignInFromTheForm();
    ASSERT_TRUE(Shows(Paths::Update, 30s)) << UiDriver::Outline();
    FramesUntil([] { return false; }, 1s);  // a person reads the card before clicking
    ui.Click(Paths::Update);
    const std::string size = R"(([\d.]+) (B|KiB|MiB|GiB))";
    const std::regex download(R"((\d+)% - )" + size + "/" + size + "(?: - " + size + "/s)?");
    const std::map<std::string, double> unit{{"B", 1}, {"KiB", 1024}, {"MiB", 1024 * 1024}, {"GiB", 1024.0 * 1024 * 1024}};
    int moving = 0;
    std::vector<double> rates;
    ASSERT_TRUE(FramesUntil([&] {
        std::smatch m;
        const std::string text = UiDriver::Text(std::string(StepBar) + "Label");
        if (std::regex_match(text, m, download) && std::stoi(m[1]) > 0) {
            EXPECT_NEAR(UiDriver::FillScale(StepBar), std::stoi(m[1]) / 100.0, 0.011) << text;
            ++moving;
            if (m[6].matched) {
                rates.push_back(std::stod(m[6]) * unit.at(m[7]));
                EXPECT_LE(rates.back(), 2 * Pace) << text;
            }
        }
        return UiDriver::IsVisible(Paths::Launch);
    }, 120s)) << UiDriver::Outline();
    EXPECT_GT(moving, 3);
    ASSERT_FALSE(rates.empty()) << "a rate is told once a second of the download lies behind it";
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    EXPECT_GT(rates[rates.size() / 2], Pace / 2) << "the rate told is mostly the pace";
}

// A download whose server stops sending says so once nothing has come for a few seconds, and
// tells no rate while it waits: the rate it told before goes. Once the server sends again, the
// download ends as usual. The update's download and the package's alike.
TEST_F(LauncherSceneTest, AStalledDownloadSaysItWaitsForTheServerAndTellsNoRate) {
    std::atomic<bool> resume = false, holding = false;
    std::unique_ptr<ScriptedHttpServer> stalling;
    stalling = ServeScripted(second->PatchOutputFolder, [&](const std::string& path, const std::string& body,
                                                            httplib::Response& response) {
        if (!path.ends_with(".zip") && !path.ends_with(".patch")) return false;  // a package, a patch archive
        // A quarter at once, the next a second and a half later (a rate to tell), then nothing
        // until the test resumes it.
        const std::size_t quarter = body.size() / 4;
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&, body, quarter](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == quarter) stalling->Pause(1500ms);
            if (offset == 2 * quarter) {
                holding = true;
                if (!stalling->PauseUntil([&] { return resume.load(); }, 120s)) return false;
                holding = false;
            }
            const std::size_t end = offset < 2 * quarter ? offset + quarter : body.size();
            return sink.write(body.data() + offset, end - offset);
        });
        return true;
    });
    config.SecondEdition = Edition("Quenly", stalling->BaseUrl(), QuenlyExecutable);
    const std::string waiting = Localized("edition.waitingForServer");
    ASSERT_FALSE(waiting.empty());

    struct Case {
        const char* What;
        bool Update;  // of the installed 1.0, else an install
        const char* Button;
        const char* Line;  // the download's line
        const char* Then;  // shown once it has ended
    };
    const Case cases[] = {
        {"the package download", false, Paths::Install, PackageLabel, Paths::Update},
        {"an update's download", true, Paths::Update, StepLabel, Paths::Launch},
    };
    bool signedIn = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        resume = false;
        fs::remove_all(root / "CorvessaQuenly");
        if (c.Update) InstallQuenly("1.0");
        Start();
        if (!signedIn) SignInFromTheForm();
        signedIn = true;
        ASSERT_TRUE(Shows(c.Button, 30s)) << UiDriver::Outline();
        ui.Click(c.Button);
        bool rateTold = false;
        auto says = [&](const std::string& words) {
            const bool said = UiDriver::Text(c.Line).find(words) != std::string::npos;
            rateTold = rateTold || UiDriver::Text(c.Line).find("/s") != std::string::npos;
            return said;
        };
        ASSERT_TRUE(FramesUntil([&] { return says("") && holding; }, 30s)) << UiDriver::Outline();
        ASSERT_TRUE(FramesUntil([&] { return says(waiting); }, 30s)) << "the server sends nothing: " << UiDriver::Text(c.Line);
        EXPECT_TRUE(holding) << "the wait is told only while the server holds back";
        if (c.Update) {
            EXPECT_TRUE(rateTold) << "a rate was told before the server stopped";
        }
        // While the server holds back, every frame says it waits, and none tells a rate.
        std::vector<std::string> untrue;
        FramesUntil([&] {
            const std::string line = UiDriver::Text(c.Line);
            if (line.find(waiting) == std::string::npos || line.find("/s") != std::string::npos) untrue.push_back(line);
            return false;
        }, 1s);
        EXPECT_EQ(untrue, std::vector<std::string>{});
        resume = true;
        ASSERT_TRUE(Shows(c.Then, 60s)) << UiDriver::Outline();
        EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure)) << UiDriver::Outline();
    }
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
        ASSERT_TRUE(FramesUntil([&] { return HasShortcut(firstFolder) && HasShortcut(secondFolder); }, 10s))
            << "shortcuts: " << ShortcutProgram(firstFolder).value_or("none") << ", " << ShortcutProgram(secondFolder).value_or("none");
        EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 2);
        EXPECT_EQ(StartFromShortcut(firstFolder), (std::vector<std::string>{fs::canonical(root / firstFolder).string(), "args:0"}));
        EXPECT_EQ(StartFromShortcut(secondFolder), (std::vector<std::string>{fs::canonical(root / secondFolder).string(), "args:0"}));

        ui.Click(Paths::Uninstall);
        ASSERT_TRUE(Shows(Paths::Install, 10s)) << UiDriver::Outline();
        EXPECT_FALSE(fs::exists(root / secondFolder));
        EXPECT_FALSE(fs::exists(desktop / (secondFolder + ".desktop")));
        EXPECT_TRUE(HasShortcut(firstFolder)) << "uninstalling one edition kept the other's shortcut";
        EXPECT_EQ(StartFromShortcut(firstFolder), (std::vector<std::string>{fs::canonical(root / firstFolder).string(), "args:0"}));
        fs::remove_all(root / firstFolder);
    }
}

// The shortcut starts the edition wherever the launcher's folder lies: in a folder whose name is
// not UTF-8 (which a desktop reads no value in), and after the folder moved, when the shortcut
// that started the edition from the former folder is written afresh. Uninstall then removes it.
TEST_F(LauncherSceneTest, TheShortcutStartsTheEditionFromAFolderOfAnyNameAndFollowsItWhenItMoves) {
    if (testsupport::GioProgram().empty()) GTEST_SKIP() << testsupport::GioMissingMessage();
    for (const fs::path& folder : {dir / "user" / "Spiele-caf\xe9", dir / "user" / "Games"}) {
        SCOPED_TRACE(folder.filename().string());
        // The launcher's folder (data folder, editions) moves there; the first start installs.
        if (fs::exists(root / "CorvessaQuenly")) fs::rename(root, folder);
        LauncherScene::MoveDataFolder(folder / "data");
        root = folder;
        if (!fs::exists(root / "CorvessaQuenly")) InstallQuenly("1.0");

        Start();
        SignIn();
        ASSERT_TRUE(Shows(Paths::Update)) << UiDriver::Outline();
        EXPECT_TRUE(HasShortcut("CorvessaQuenly")) << ShortcutProgram("CorvessaQuenly").value_or("no shortcut");
        EXPECT_EQ(StartFromShortcut("CorvessaQuenly"),
                  (std::vector<std::string>{fs::canonical(root / "CorvessaQuenly").string(), "args:0"}));
    }
    ui.Click(Paths::Uninstall);
    ASSERT_TRUE(Shows(Paths::Install, 10s)) << UiDriver::Outline();
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 0);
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

// An uninstall that cannot delete everything (a file made immutable) deletes all it can, says
// that it failed and offers Uninstall again; the card follows what is on disk, then and at every
// later start. Where the installed-version file went, the edition is not installed: Install,
// and no shortcut. Where it could not go, nothing went: the edition keeps Play and Update. Once
// the file can be deleted, Uninstall again removes the rest.
TEST_F(LauncherSceneTest, AnUninstallThatCannotDeleteEverythingSaysSoAndOffersItAgain) {
    const fs::path edition = root / "CorvessaQuenly";
    const std::string uninstallLabel = std::string(Paths::Uninstall) + "/Label";
    auto localized = [](std::string_view key) { return launchercore::LocalizationManager::Instance().Get(key); };
    for (const std::string undeletable : {"Data/world.pak", "version.dat"}) {
        SCOPED_TRACE(undeletable);
        const bool versionKept = undeletable == "version.dat";
        fs::remove_all(edition);
        InstallQuenly("1.0");
        Start();
        SignIn();
        ASSERT_TRUE(Shows(Paths::Update)) << UiDriver::Outline();
        ASSERT_TRUE(HasShortcut("CorvessaQuenly"));
        std::optional<testsupport::ImmutableFile> fixed(edition / undeletable);
        if (!fixed->Effective()) GTEST_SKIP() << "this file system has no immutable attribute (tmpfs has none)";

        ui.Click(Paths::Uninstall);
        ui.RunFrames(1);  // a label shown for the first time starts
        EXPECT_TRUE(fs::exists(edition / undeletable));
        EXPECT_EQ(fs::exists(edition / QuenlyExecutable), versionKept) << "everything else goes, or nothing";
        EXPECT_TRUE(UiDriver::IsVisible(Paths::Failure)) << UiDriver::Outline();
        EXPECT_EQ(UiDriver::Text(Paths::Failure),
                  Localized(versionKept ? "edition.failure.uninstallFailed" : "edition.failure.uninstall"));
        EXPECT_TRUE(UiDriver::IsVisible(Paths::Uninstall)) << UiDriver::Outline();
        EXPECT_EQ(UiDriver::Text(uninstallLabel), localized(launchercore::MainWindow::UninstallAgainKey));
        EXPECT_EQ(UiDriver::IsVisible(Paths::Install), !versionKept) << UiDriver::Outline();
        EXPECT_EQ(UiDriver::IsVisible(Paths::Launch), versionKept) << UiDriver::Outline();
        EXPECT_EQ(UiDriver::IsVisible(Paths::Update), versionKept) << UiDriver::Outline();
        EXPECT_EQ(HasShortcut("CorvessaQuenly"), versionKept);

        // The next start finds the same.
        Start();
        SignIn();
        ASSERT_TRUE(Shows(versionKept ? Paths::Update : Paths::Install)) << UiDriver::Outline();
        ui.RunFrames(1);
        if (!versionKept) {
            EXPECT_FALSE(UiDriver::IsVisible(Paths::Launch)) << UiDriver::Outline();
            EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.uninstall"));
            EXPECT_EQ(UiDriver::Text(uninstallLabel), localized(launchercore::MainWindow::UninstallAgainKey));
            EXPECT_EQ(UiDriver::Text(std::string(Paths::Install) + "/Label"), localized(launchercore::MainWindow::InstallKey));
        }

        fixed.reset();
        ui.Click(Paths::Uninstall);
        ui.RunFrames(1);
        EXPECT_FALSE(fs::exists(edition));
        EXPECT_TRUE(UiDriver::IsVisible(Paths::Install)) << UiDriver::Outline();
        EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure)) << UiDriver::Text(Paths::Failure);
        EXPECT_FALSE(UiDriver::IsVisible(Paths::Uninstall));
        EXPECT_FALSE(HasShortcut("CorvessaQuenly"));
    }
}

// A patch the disk has no room for: the card says there is not enough space and offers the
// update again, the edition stays at its version, and nothing of the patch is left on the disk.
// An archive that declares more than the free space is refused before any of it is written (the
// disk never fills); one larger than the free space fills the disk while it downloads. On a small
// file system of its own (a tmpfs) holding the launcher's folder, where the machine lets the test
// mount one.
TEST_F(LauncherSceneTest, APatchTheDiskHasNoRoomForIsToldAndLeavesNothingOnTheDisk) {
    testsupport::SmallFileSystem disk(root, 160ull << 20);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    fs::create_directories(root / "data");
    // Served at full speed.
    auto fast = std::make_unique<testsupport::NginxServer>(testsupport::NginxOptions{.Root = second->PatchOutputFolder, .Tls = true});
    config.SecondEdition = Edition("Quenly", fast->BaseUrl(), QuenlyExecutable);
    const launchercore::PatchInfo patch(launchercore::VersionNumber::Parse("1.0"), launchercore::VersionNumber::Parse("1.1"));
    const fs::path archive = second->PatchOutputFolder / patch.ArchiveName();

    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "an archive that declares too much" : "an archive larger than the free space");
        fs::remove_all(root / "CorvessaQuenly");
        InstallQuenly("1.0");
        if (declared) {
            // The patch 1.0 -> 1.1 brings 1.1's version file and a file of 256 MiB (of zeros, so
            // the archive itself is small).
            const fs::path staged = dir / "huge-patch" / "CorvessaQuenly";
            fs::create_directories(staged / "Data");
            fs::copy_file(second->VersionStoreFolder / "1.1" / "CorvessaQuenly" / "version.dat", staged / "version.dat");
            apptest::WriteFile(staged / "Data" / "huge.bin", "");
            fs::resize_file(staged / "Data" / "huge.bin", 256ull << 20);
            launchercore::ArchiveTool::Compress(staged.parent_path(), archive, launchercore::PatchArchiveKind::Zip);
        } else {
            apptest::WriteFile(archive, testsupport::RandomBytes(170ull << 20, 3));
        }
        apptest::WriteFile(second->PatchOutputFolder / "patchlist.txt",
                           "1.0>1.1>" + launchercore::HashUtil::Sha1FileBase64(archive) + ">Zip\n");

        Start();
        SignIn();
        ASSERT_TRUE(Shows(Paths::Update)) << UiDriver::Outline();
        const uint64_t freeBefore = disk.FreeBytes();
        uint64_t leastFree = freeBefore;
        ui.Click(Paths::Update);
        ASSERT_TRUE(FramesUntil([&] {
            leastFree = std::min(leastFree, disk.FreeBytes());
            return UiDriver::IsVisible(Paths::Failure);
        }, 120s)) << UiDriver::Outline();
        ui.RunFrames(1);
        EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.updateNoSpace"));
        EXPECT_EQ(UiDriver::Text(std::string(Paths::Update) + "/Label"), launchercore::LocalizationManager::Instance().Get(launchercore::MainWindow::UpdateAgainKey));
        for (const char* offered : {Paths::Update, Paths::Launch, Paths::Uninstall})
            EXPECT_TRUE(UiDriver::IsVisible(offered)) << offered << "\n" << UiDriver::Outline();
        EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.0");
        EXPECT_EQ(apptest::Differences(root / "CorvessaQuenly", second->VersionStoreFolder / "1.0" / "CorvessaQuenly"),
                  std::vector<std::string>{});
        if (declared) {
            // Only the archive and its manifest were written.
            EXPECT_GT(leastFree + fs::file_size(archive) + (4 << 20), freeBefore)
                << "the disk went down to " << leastFree << " free bytes of " << freeBefore;
        }
        // Nothing of the patch stays: the disk has its room back.
        EXPECT_TRUE(Eventually([&] { return !fs::exists(root / "Download") && !fs::exists(root / "Backup.discard"); }))
            << "what the update wrote is still in " << root;
        EXPECT_GE(disk.FreeBytes() + (1 << 20), freeBefore);
    }
}

// A language chosen while the card installs, while it updates and once the update has failed:
// in the frame of the choice every text on screen is in that language, the texts of the update's
// notices and the percentages included.
TEST_F(LauncherSceneTest, EveryTextOnScreenTakesTheChosenLanguageInTheFrameOfTheChoice) {
    // The patch list names another SHA-1 for the archive: the update fails once it is downloaded.
    const fs::path list = second->PatchOutputFolder / "patchlist.txt";
    apptest::WriteFile(list, apptest::WithWrongArchiveHash(apptest::ReadFile(list)));
    const std::map<std::string, std::vector<std::string>> foreign{{"de", ForeignPieces("de")}, {"en", ForeignPieces("en")}};
    auto choose = [&](const std::string& language, const std::string& when) {
        ui.Select(Paths::Language, launchercore::AppInfo::IndexOfLanguage(language));
        EXPECT_EQ(ForeignOnScreen(foreign.at(language)), std::vector<std::string>{}) << when << "\n" << UiDriver::Outline();
    };
    auto percentIn = [](const char* label, const std::string& written) {
        return std::regex_search(UiDriver::Text(label), std::regex(R"(\d)" + written));
    };

    Start();
    SignInFromTheForm();
    ASSERT_TRUE(Shows(Paths::Install)) << UiDriver::Outline();
    ui.Click(Paths::Install);
    ASSERT_TRUE(FramesUntil([&] { return percentIn(PackageLabel, "%"); }, 30s)) << UiDriver::Outline();
    choose("de", "installing");
    EXPECT_TRUE(percentIn(PackageLabel, std::string(NoBreakSpace) + "%")) << UiDriver::Text(PackageLabel);
    choose("en", "installing");
    EXPECT_TRUE(percentIn(PackageLabel, "%")) << UiDriver::Text(PackageLabel);

    ASSERT_TRUE(Shows(Paths::Update, 120s)) << UiDriver::Outline();
    ui.Click(Paths::Update);
    ASSERT_TRUE(FramesUntil([&] { return percentIn(StepLabel, "% - "); }, 60s)) << UiDriver::Outline();
    ASSERT_FALSE(UiDriver::Text(OverallLabel).empty());
    choose("de", "updating");
    // The percent in the language's form: on a busy machine the download may have ended by this
    // frame, and the step bar shows the next step's bare percent.
    EXPECT_TRUE(percentIn(StepLabel, std::string(NoBreakSpace) + "%")) << UiDriver::Text(StepLabel);
    choose("en", "updating");

    ASSERT_TRUE(Shows(Paths::Failure, 120s)) << UiDriver::Outline();
    ui.RunFrames(1);
    choose("de", "after a failed update");
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.updateDamaged"));
    choose("en", "after a failed update");
}

// The patch engine's notices on the update bar (the hash check, the extraction, the application,
// a retry) take a language chosen while they show, in the frame of the choice. The update is
// halted at each of its notices (the write of the notice's install-log line waits) while the test
// looks and chooses; the edition tries a download three times, and its server refuses the first
// two downloads of the patch archive.
TEST_F(LauncherSceneTest, ThePatchEnginesNoticesTakeTheLanguageChosenWhileTheyShow) {
    std::atomic<int> archiveRequests = 0;
    auto patches = ServeScripted(second->PatchOutputFolder, [&](const std::string& path, const std::string&,
                                                               httplib::Response& response) {
        if (!path.ends_with(".patch") || ++archiveRequests > 2) return false;
        response.status = 503;
        return true;
    });
    config.SecondEdition = Edition("Quenly", patches->BaseUrl(), QuenlyExecutable);
    InstallQuenly("1.0");
    const std::vector<std::string> german = ForeignPieces("de");
    namespace patch = launchercore::PatchTexts;
    const std::map<std::string, std::string_view> notices{{"the hash check", patch::HashTitle},
                                                          {"the extraction", patch::ExtractingTitle},
                                                          {"the application", patch::ApplyingTitle},
                                                          {"a retry", patch::RetryTitle}};

    Start();
    UiDriver::Find(Paths::SecondEdition)->GetComponent<launchercore::EditionController>()->DownloadRetries = 2;
    SignInFromTheForm();
    ASSERT_TRUE(Shows(Paths::Update, 30s)) << UiDriver::Outline();
    const fs::path log = root / "CorvessaQuenly" / "Logs" / "update.log";
    if (!fs::exists(log)) apptest::WriteFile(log, "");
    testsupport::OpenGate gate(log);
    if (!gate.Available()) GTEST_SKIP() << gate.Problem();

    ui.Click(Paths::Update);
    std::set<std::string> met;
    for (;;) {
        ASSERT_TRUE(FramesUntil([&] { return gate.Holding() || UiDriver::IsVisible(Paths::Launch); }, 60s))
            << UiDriver::Outline();
        if (!gate.Holding()) break;
        ui.RunFrames(1);  // the notice posted before its log line shows
        for (const auto& [what, title] : notices) {
            if (met.count(what) || UiDriver::Text(OverallLabel) != Localized(title.data())) continue;
            met.insert(what);
            const std::string english = UiDriver::Text(OverallLabel), detail = UiDriver::Text(StepLabel);
            ui.Select(Paths::Language, launchercore::AppInfo::IndexOfLanguage("de"));
            EXPECT_EQ(ForeignOnScreen(german), std::vector<std::string>{}) << what << "\n" << UiDriver::Outline();
            EXPECT_EQ(UiDriver::Text(OverallLabel), Localized(title.data())) << what;
            EXPECT_NE(UiDriver::Text(OverallLabel), english) << what;
            EXPECT_NE(UiDriver::Text(StepLabel), detail) << what;
            ui.Select(Paths::Language, launchercore::AppInfo::IndexOfLanguage("en"));
            EXPECT_EQ(UiDriver::Text(OverallLabel), english) << what;
        }
        gate.Release();
    }
    for (const auto& [what, title] : notices) EXPECT_TRUE(met.count(what)) << what << " never showed";
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.1");
}

// A wait of unknown length shows an indicator that moves from frame to frame: the launcher's own
// update check, a sign-in, the card's update check. With nothing to wait for, frames draw nothing:
// on the sign-in form (the sign-in's indicator is there, faded out) and on the decided card.
TEST_F(LauncherSceneTest, WaitsShowAMovingIndicatorAndScreensWithoutAWaitDrawNoFrames) {
    // The version check and the card's update check wait until the test has seen the indicator
    // move, then fail; a time-out would end them on a busy machine while the test still looks.
    std::atomic<bool> answer = false;
    std::unique_ptr<ScriptedHttpServer> hanging;
    hanging = ServeScripted(second->PatchOutputFolder, [&](const std::string& path, const std::string&, httplib::Response& response) {
        if (path != "patchlist.txt" && path != "version.txt") return false;
        hanging->PauseUntil([&] { return answer.load(); }, 120s);
        response.status = 503;
        return true;
    });
    apptest::WriteFile(second->PatchOutputFolder / "version.txt", engine::Application::Version() + "\n");
    config.LauncherVersionUrl = hanging->BaseUrl() + "version.txt";
    config.SecondEdition.PatchListUrl = hanging->BaseUrl() + "patchlist.txt";
    config.AnswerTimeoutSeconds = 300;  // hang guards only
    config.LowSpeedTimeSeconds = 300;
    world.Deploy([&](launchercore::DeploymentConfig& current) { current = config; });
    account.Set(Endpoint::Token, {.Delay = AccountService::UntilReleased});
    InstallQuenly("1.0");

    auto expectMoving = [&](const std::string& indicator) {
        ASSERT_TRUE(UiDriver::IsVisible(indicator)) << indicator << "\n" << UiDriver::Outline();
        // It moves every other frame of the test's 60 a second.
        auto pulse = UiDriver::Find(indicator + "/Pulse");
        std::set<float> places;
        const uint64_t drawn = engine::Player::DrawnFrameCount();
        for (int frame = 0; frame < 8; ++frame) {
            ui.RunFrames(1);
            places.insert(pulse->Transform().WorldRect().x);
        }
        EXPECT_GE(places.size(), 4u) << indicator << " stood still";
        EXPECT_GT(engine::Player::DrawnFrameCount(), drawn) << indicator << " was not drawn";
    };
    auto expectNoFrames = [&](const std::string& screen) {
        ui.RunFrames(5);  // what changed before settles
        const uint64_t drawn = engine::Player::DrawnFrameCount();
        ui.RunFrames(30);
        EXPECT_EQ(engine::Player::DrawnFrameCount(), drawn) << screen;
    };

    Start();
    ASSERT_TRUE(FramesUntil([&] { return hanging->Requests().size() == 1; }, 10s));
    ui.RunFrames(1);
    expectMoving("Launcher/SelfUpdate/UpdatePanel/BusyIndicator");
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/SelfUpdate/UpdatePanel/ProgressBar"));
    answer = true;
    ASSERT_TRUE(Shows(Paths::Form, 20s)) << UiDriver::Outline();
    answer = false;  // the version check has had its answer
    expectNoFrames("the sign-in form");

    ui.Type(Paths::Email, Email);
    ui.Type(Paths::Password, Password);
    engine::EventSystem::SetSelected({});  // no caret blinks
    ui.Click(Paths::SignIn);
    expectMoving(std::string(Paths::BusyOverlay) + "/BusyIndicator");
    account.ReleaseHeld();
    ASSERT_TRUE(Shows(Paths::Content)) << UiDriver::Outline();

    ASSERT_TRUE(FramesUntil([&] { return hanging->Requests().size() == 2; }, 10s));
    ui.RunFrames(1);
    expectMoving(Busy);
    answer = true;
    ASSERT_TRUE(Shows(Paths::Launch, 20s)) << UiDriver::Outline();
    expectNoFrames("the decided card");
}

// A form sent with the e-mail or the password empty (an e-mail of white space is none) names what
// is missing and sends nothing (by the button or by Enter); filled in, it signs in.
TEST_F(LauncherSceneTest, AnEmptyEmailOrPasswordIsNamedOnTheFormAndNothingIsSent) {
    struct Case {
        const char* email;
        const char* password;
        const char* error;
        bool enter;  // Enter in the last field typed into, rather than the button
    };
    using launchercore::LoginPanel;
    const Case cases[] = {
        {"", "", LoginPanel::BothEmptyKey, false},
        {Email, "", LoginPanel::PasswordEmptyKey, false},
        {Email, "", LoginPanel::PasswordEmptyKey, true},
        // White space is no e-mail: spaces, no-break and ideographic spaces.
        {"   ", Password, LoginPanel::EmailEmptyKey, false},
        {" \u00a0\u3000 ", Password, LoginPanel::EmailEmptyKey, true},
        {"  ", "", LoginPanel::BothEmptyKey, false},
        {"", Password, LoginPanel::EmailEmptyKey, false},
        {"", Password, LoginPanel::EmailEmptyKey, true},  // the last: the e-mail typed next signs in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error) + " with \"" + c.email + "\"" + (c.enter ? " by Enter" : " by the button"));
        Start();
        ASSERT_TRUE(Shows(Paths::Form)) << UiDriver::Outline();
        if (*c.email) ui.Type(Paths::Email, c.email);
        if (*c.password) ui.Type(Paths::Password, c.password);
        if (c.enter)
            ui.PressKey(engine::Key::Enter);
        else
            ui.Click(Paths::SignIn);
        // A sign-in sent would show the overlay until its answer came.
        EXPECT_FALSE(UiDriver::IsVisible(Paths::BusyOverlay));
        ASSERT_TRUE(FramesUntil([] { return !UiDriver::IsVisible(Paths::BusyOverlay); }, 30s));
        EXPECT_EQ(account.Requests(Endpoint::Token).size(), 0u) << "a request was sent";
        EXPECT_EQ(UiDriver::Text(Paths::SignInError), Localized(c.error));
        EXPECT_EQ(UiDriver::Text(Paths::Email), c.email) << "what was typed stays";
    }
    ui.Type(Paths::Email, Email);
    ui.Click(Paths::SignIn);
    ASSERT_TRUE(Shows(Paths::Content)) << UiDriver::Outline();
    EXPECT_EQ(account.Requests(Endpoint::Token).size(), 1u);
}

}  // namespace
