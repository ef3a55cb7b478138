// ctest-labels: server threaded
// The whole launcher scene, headless, in the folders scripts/main.sh gives the launcher, against
// nginx (editions, patches, the launcher's version file), scripted servers where a server
// misbehaves, and the account-service stand-in, driven the way a person would.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <regex>

#include "engine/Application.h"
#include "engine/Scene.h"
#include "launcher/LauncherScene.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/app/SelfUpdatePanel.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/app/EditionFixture.h"
#include "tests/app/ZipFixture.h"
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
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.updateDamaged"));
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
    std::string line = apptest::ReadFile(out / "patchlist.txt");
    const auto first = line.find('>'), hash = line.find('>', first + 1), end = line.find('>', hash + 1);
    apptest::WriteFile(out / "badhash.txt", line.replace(hash + 1, end - hash - 1, "AAAAAAAAAAAAAAAAAAAAAAAAAAA="));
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
    auto packageRequests = [&] {
        const auto uris = secondServer->RequestedUris();
        return std::count_if(uris.begin(), uris.end(), [](const std::string& uri) { return uri.ends_with("package.zip"); });
    };

    struct Case {
        const char* What;
        bool Update;             // of the installed 1.0, else an install
        std::string BaseUrl;     // of the package, or of the patches
        std::string PatchList;   // below the base address
        fs::path ReadOnly;       // made read-only before the click
        std::string_view Shown;  // the card's message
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
        {"a read-only game folder", true, base, "patchlist.txt", root / "CorvessaQuenly", texts::UpdateNoPermission},
        {"a read-only download folder", true, base, "patchlist.txt", root / "Download", texts::UpdateNoPermission},
        {"no such patch", true, base + "nopatches/", "patchlist.txt", {}, texts::UpdateServerRefused},
        {"a patch server that answers with an error", true, scripted->BaseUrl() + "unavailable/", "patchlist.txt", {},
         texts::UpdateServerRefused},
        {"a patch transfer broken off", true, scripted->BaseUrl() + "cut/", "patchlist.txt", {}, texts::UpdateUnreachable},
        {"a patch that is not the published one", true, base, "badhash.txt", {}, texts::UpdateDamaged},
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
        ASSERT_TRUE(Shows(action, 30)) << UiDriver::Outline();
        std::optional<testsupport::ReadOnlyFolder> readOnly;
        if (!c.ReadOnly.empty()) {
            fs::create_directories(c.ReadOnly);
            readOnly.emplace(c.ReadOnly);
            if (!readOnly->Effective()) {
                std::cout << "skipped: this file system cannot make a folder read-only for root\n";
                continue;
            }
        }
        const auto fetched = packageRequests();
        ui.Click(action);
        ASSERT_TRUE(Shows(Paths::Failure, 120)) << UiDriver::Outline();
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
        if (c.Shown == texts::NoPermission)
            EXPECT_EQ(packageRequests(), fetched) << "the folder is found unwritable before the download";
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
    ASSERT_TRUE(Shows(Paths::Update, 20)) << UiDriver::Outline();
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
    ASSERT_TRUE(Shows(Paths::Update, 30)) << UiDriver::Outline();
    Until([] { return false; }, 1);  // a person reads the card before clicking
    ui.Click(Paths::Update);
    const std::string size = R"(([\d.]+) (B|KiB|MiB|GiB))";
    const std::regex download(R"((\d+)% - )" + size + "/" + size + "(?: - " + size + "/s)?");
    const std::map<std::string, double> unit{{"B", 1}, {"KiB", 1024}, {"MiB", 1024 * 1024}, {"GiB", 1024.0 * 1024 * 1024}};
    int moving = 0;
    std::vector<double> rates;
    ASSERT_TRUE(Until([&] {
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
    }, 120)) << UiDriver::Outline();
    EXPECT_GT(moving, 3);
    ASSERT_FALSE(rates.empty()) << "a rate is told once a second of the download lies behind it";
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    EXPECT_GT(rates[rates.size() / 2], Pace / 2) << "the rate told is mostly the pace";
}

}  // namespace
