#pragma once
// The whole launcher scene, headless, in the folders scripts/main.sh gives the launcher, against
// nginx (editions, patches, the launcher's version file), scripted servers where a server
// misbehaves, and the account-service stand-in, driven the way a person would.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "engine/Application.h"
#include "engine/Scene.h"
#include "launcher/LauncherScene.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "platform/DesktopLink.h"
#include "tests/app/EditionFixture.h"
#include "tests/support/AccountService.h"
#include "tests/support/Environment.h"
#include "tests/support/Eventually.h"
#include "tests/support/GioLaunch.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/UiDriver.h"

namespace launchertest {

namespace fs = std::filesystem;
using launcher::LauncherScene;
using Paths = LauncherScene::Paths;
using testsupport::AccountService;
using testsupport::Eventually;
using testsupport::FramesUntil;
using testsupport::ScriptedHttpServer;
using testsupport::UiDriver;
using Endpoint = AccountService::Endpoint;
using namespace std::chrono_literals;

constexpr const char* Email = "demo@example.com";
constexpr const char* Password = "demo";
// The two editions' executables differ.
const std::string TavrinExecutable{launchercore::InstallConfig::ExecutableFileName};  // the default
const std::string QuenlyExecutable = "Corvessa Quenly";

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
    // The program the edition's desktop shortcut starts; nothing without a shortcut.
    std::optional<fs::path> ShortcutProgram(const std::string& editionFolder) const {
        return platform::DesktopLink::ReadProgram(desktop / (editionFolder + ".desktop"));
    }
    // The edition has a shortcut, and it starts a program of the edition's own folder.
    bool HasShortcut(const std::string& editionFolder) const {
        auto program = ShortcutProgram(editionFolder);
        return program && program->parent_path() == root / editionFolder;
    }
    // Starts the edition's shortcut as a desktop does (GLib's `gio launch`) and answers what the
    // started edition recorded: its working folder and its argument count; nothing started, no
    // lines. The caller skips where gio is not installed.
    std::vector<std::string> StartFromShortcut(const std::string& editionFolder) const {
        fs::remove(launchRecord);
        if (!testsupport::GioLaunch(desktop / (editionFolder + ".desktop"))) return {};
        Eventually([&] { return apptest::Lines(launchRecord).size() >= 2; });
        return apptest::Lines(launchRecord);
    }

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
    bool Shows(const char* path, std::chrono::milliseconds limit = 60s) {
        return FramesUntil([&] { return UiDriver::IsVisible(path); }, limit);
    }
    void SignInFromTheForm() {
        ASSERT_TRUE(Shows(Paths::Form)) << UiDriver::Outline();
        ui.Type(Paths::Email, Email);
        ui.Type(Paths::Password, Password);
        ui.Click(Paths::SignIn);
        ASSERT_TRUE(Shows(Paths::Content)) << UiDriver::Outline();
    }
    // Signs in from the form, unless the remembered sign-in of an earlier start opens the main
    // window by itself.
    void SignIn() {
        ASSERT_TRUE(FramesUntil([] { return UiDriver::IsVisible(Paths::Form) || UiDriver::IsVisible(Paths::Content); }))
            << UiDriver::Outline();
        if (!UiDriver::IsVisible(Paths::Content)) SignInFromTheForm();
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

}  // namespace launchertest
