// ctest-labels: server threaded
// The whole launcher scene, headless, in the folders scripts/main.sh gives the launcher, against
// nginx (editions, patches, the launcher's version file), scripted servers where a server
// misbehaves, and the account-service stand-in, driven the way a person would.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>

#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Scene.h"
#include "engine/ui/EventSystem.h"
#include "launcher/LauncherScene.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/SelfUpdatePanel.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/app/EditionFixture.h"
#include "tests/support/AccountService.h"
#include "tests/support/Environment.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/UiDriver.h"

namespace {

namespace fs = std::filesystem;
using launcher::LauncherScene;
using Paths = LauncherScene::Paths;
using launchercore::EditionTexts::LaunchFailed;
using testsupport::AccountService;
using testsupport::ScriptedHttpServer;
using testsupport::UiDriver;
using Endpoint = AccountService::Endpoint;
using namespace std::chrono_literals;

constexpr const char* Email = "demo@example.com";
constexpr const char* Password = "demo";
// The two editions' executables differ, so each has a desktop shortcut of its own.
const std::string TavrinExecutable{launchercore::InstallConfig::ExecutableFileName};  // the default
const std::string QuenlyExecutable = "Corvessa Quenly";
constexpr const char* VersionCaption = "Launcher/MainInterface/MainWindowRoot/Content/Card/VersionCaption";
constexpr const char* StepBar = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdatePanel/UpdateStepBar";
constexpr const char* Busy = "Launcher/MainInterface/MainWindowRoot/Content/Card/BusyIndicator";
constexpr const char* PackageLabel = "Launcher/MainInterface/MainWindowRoot/Content/Card/PackagePanel/PackageBarLabel";
constexpr const char* OverallLabel = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdatePanel/UpdateOverallBarLabel";
constexpr const char* StepLabel = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdatePanel/UpdateStepBarLabel";
constexpr const char* NoBreakSpace = "\u00a0";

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

// Where the launcher keeps its files: as scripts/main.sh starts it (XDG folders and the desktop
// inside one user folder, the data folder user/launcher/data), or as the README's by-hand
// command does (a data folder of its own, the person's default folders below the home folder).
enum class Folders { MainJob, ByHand };

class LauncherSceneTest : public apptest::EditionTest {
protected:
    LauncherSceneTest() {
        UseFolders(Folders::MainJob);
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
        world.Deploy([&](launchercore::DeploymentConfig& current) { current = config; });
    }

    static launchercore::DeploymentConfig::Edition Edition(const std::string& name, const std::string& base,
                                                           const std::string& executable = TavrinExecutable) {
        return {name, base + "patchlist.txt", base, base + "package/", executable};
    }
    bool HasShortcut(const std::string& executable) const { return fs::exists(desktop / (executable + ".desktop")); }

    void UseFolders(Folders folders) {
        engine::Application::ResetFolders();
        fs::path data;
        if (folders == Folders::MainJob) {
            const fs::path user = dir / "user";
            for (const char* folder : {"data", "cache", "state", "config"}) fs::create_directories(user / folder);
            environment.Set("XDG_DATA_HOME", (user / "data").string());
            environment.Set("XDG_CACHE_HOME", (user / "cache").string());
            environment.Set("XDG_STATE_HOME", (user / "state").string());
            environment.Set("XDG_CONFIG_HOME", (user / "config").string());
            desktop = user / "Desktop";
            apptest::WriteFile(user / "config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop.string() + "\"\n");
            data = user / "launcher" / "data";
        } else {
            const fs::path home = dir / "home";
            environment.Set("HOME", home.string());
            for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
                environment.Set(variable, std::nullopt);
            desktop = home / "Desktop";
            data = dir / "corvessa" / "data";
        }
        fs::create_directories(desktop);
        LauncherScene::MoveDataFolder(data);
        root = data.parent_path();
    }
    static std::string Name(Folders folders) { return folders == Folders::MainJob ? "scripts/main.sh" : "by hand"; }

    // A scripted server over TLS (the test CA) serving the folder's files; `serve` shapes the
    // answer of each (its path below the folder, its bytes) and answers false to leave it as it is.
    using Shape = std::function<bool(const std::string& path, const std::string& body, httplib::Response&)>;
    std::unique_ptr<ScriptedHttpServer> ServeScripted(const fs::path& folder, Shape serve) {
        auto scripted = std::make_unique<ScriptedHttpServer>(testsupport::TlsFiles{ca.CertFile(), ca.KeyFile()});
        scripted->Get(R"(/(.+))", [folder, serve](const httplib::Request& request, httplib::Response& response) {
            const fs::path file = folder / request.matches[1].str();
            if (!fs::is_regular_file(file)) {
                response.status = 404;
                return;
            }
            const std::string body = apptest::ReadFile(file);
            if (!serve(request.matches[1].str(), body, response)) response.set_content(body, "application/octet-stream");
        });
        scripted->Start();
        return scripted;
    }
    // Installs a released version of Quenly by copying it.
    void InstallQuenly(const std::string& version) {
        fs::copy(second->VersionStoreFolder / version / "CorvessaQuenly", root / "CorvessaQuenly", fs::copy_options::recursive);
    }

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

    testsupport::Environment environment;
    fs::path desktop;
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
        EXPECT_TRUE(HasShortcut(QuenlyExecutable)) << "the shortcut names the same folder";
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

// A language chosen while the card installs, while it updates and once the update has failed:
// in the frame of the choice every text on screen is in that language, the texts of the update's
// notices and the percentages included.
TEST_F(LauncherSceneTest, EveryTextOnScreenTakesTheChosenLanguageInTheFrameOfTheChoice) {
    // The patch list names another SHA-1 for the archive: the update fails once it is downloaded.
    const fs::path list = second->PatchOutputFolder / "patchlist.txt";
    std::string line = apptest::ReadFile(list);
    const auto first = line.find('>'), hash = line.find('>', first + 1), end = line.find('>', hash + 1);
    apptest::WriteFile(list, line.replace(hash + 1, end - hash - 1, "AAAAAAAAAAAAAAAAAAAAAAAAAAA="));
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
    ASSERT_TRUE(Until([&] { return percentIn(PackageLabel, "%"); }, 30)) << UiDriver::Outline();
    choose("de", "installing");
    EXPECT_TRUE(percentIn(PackageLabel, std::string(NoBreakSpace) + "%")) << UiDriver::Text(PackageLabel);
    choose("en", "installing");
    EXPECT_TRUE(percentIn(PackageLabel, "%")) << UiDriver::Text(PackageLabel);

    ASSERT_TRUE(Shows(Paths::Update, 120)) << UiDriver::Outline();
    ui.Click(Paths::Update);
    ASSERT_TRUE(Until([&] { return percentIn(StepLabel, "% - "); }, 60)) << UiDriver::Outline();
    ASSERT_FALSE(UiDriver::Text(OverallLabel).empty());
    choose("de", "updating");
    EXPECT_TRUE(percentIn(StepLabel, std::string(NoBreakSpace) + "% - ")) << UiDriver::Text(StepLabel);
    choose("en", "updating");

    ASSERT_TRUE(Shows(Paths::Failure, 120)) << UiDriver::Outline();
    ui.RunFrames(1);
    choose("de", "after a failed update");
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.update"));
    choose("en", "after a failed update");
}

// A wait of unknown length shows an indicator that moves from frame to frame: the launcher's own
// update check, a sign-in, the card's update check. With nothing to wait for, frames draw nothing:
// on the sign-in form (the sign-in's indicator is there, faded out) and on the decided card.
TEST_F(LauncherSceneTest, WaitsShowAMovingIndicatorAndScreensWithoutAWaitDrawNoFrames) {
    std::unique_ptr<ScriptedHttpServer> hanging;
    hanging = ServeScripted(second->PatchOutputFolder, [&](const std::string& path, const std::string&, httplib::Response& response) {
        if (path != "patchlist.txt" && path != "version.txt") return false;
        hanging->Pause(30s);
        response.status = 503;
        return true;
    });
    apptest::WriteFile(second->PatchOutputFolder / "version.txt", engine::Application::Version() + "\n");
    config.LauncherVersionUrl = hanging->BaseUrl() + "version.txt";
    config.SecondEdition.PatchListUrl = hanging->BaseUrl() + "patchlist.txt";
    config.AnswerTimeoutSeconds = 2;  // the version check gives up after this
    world.Deploy([&](launchercore::DeploymentConfig& current) { current = config; });
    account.Set(Endpoint::Token, {.Delay = std::chrono::milliseconds(20000)});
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
    ASSERT_TRUE(Until([&] { return hanging->Requests().size() == 1; }, 10));
    ui.RunFrames(1);
    expectMoving("Launcher/SelfUpdate/UpdatePanel/BusyIndicator");
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/SelfUpdate/UpdatePanel/ProgressBar"));
    ASSERT_TRUE(Shows(Paths::Form, 20)) << UiDriver::Outline();
    expectNoFrames("the sign-in form");

    world.Deploy([](launchercore::DeploymentConfig& current) { current.AnswerTimeoutSeconds = 30; });
    ui.Type(Paths::Email, Email);
    ui.Type(Paths::Password, Password);
    engine::EventSystem::SetSelected({});  // no caret blinks
    ui.Click(Paths::SignIn);
    expectMoving(std::string(Paths::BusyOverlay) + "/BusyIndicator");
    // The patch list's transfer gives up after this.
    world.Deploy([](launchercore::DeploymentConfig& current) { current.LowSpeedTimeSeconds = 2; });
    account.ReleaseHeld();
    ASSERT_TRUE(Shows(Paths::Content)) << UiDriver::Outline();

    ASSERT_TRUE(Until([&] { return hanging->Requests().size() == 2; }, 10));
    ui.RunFrames(1);
    expectMoving(Busy);
    ASSERT_TRUE(Shows(Paths::Launch, 20)) << UiDriver::Outline();
    expectNoFrames("the decided card");
}

// A form sent with the e-mail or the password empty names what is missing and sends nothing (by
// the button or by Enter); filled in, it signs in.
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
        {"", Password, LoginPanel::EmailEmptyKey, false},
        {"", Password, LoginPanel::EmailEmptyKey, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error) + (c.enter ? " by Enter" : " by the button"));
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
        ASSERT_TRUE(Until([] { return !UiDriver::IsVisible(Paths::BusyOverlay); }, 30));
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
