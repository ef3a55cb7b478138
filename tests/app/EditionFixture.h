#pragma once
// A launcher installation and a publisher in one temporary folder: the publisher releases
// editions with the real patch builder, nginx serves the patches and the package over TLS (the
// test CA), and the launcher's root holds the player's data folder. Frames are stepped by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/player/Player.h"
#include "launchercore/app/EditionController.h"
#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/installation/PatchFacade.h"
#include "launchercore/publishing/PatchBuilder.h"
#include "tests/publishing/PublishingFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestWorld.h"

namespace apptest {

namespace fs = std::filesystem;
using namespace launchercore;
using testsupport::Eventually;
using testsupport::FramesUntil;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::WriteFile;

using testsupport::RandomBytes;
using publishingtest::Tree;

// The files of an installed edition (its own logs left out) against a released version; the
// differing paths, empty when the two are the same.
inline std::vector<std::string> Differences(const fs::path& edition, const fs::path& released) {
    auto actual = Tree(edition), expected = Tree(released);
    std::erase_if(actual, [](const auto& entry) { return entry.first.starts_with("Logs/"); });
    std::vector<std::string> differing;
    for (const auto& [path, content] : actual) {
        auto other = expected.find(path);
        if (other == expected.end() || other->second != content) differing.push_back(path);
    }
    for (const auto& [path, content] : expected) {
        if (!actual.count(path)) differing.push_back(path + " (missing)");
    }
    return differing;
}

// The patch list line with another SHA-1 for the archive (its third field): an update with it fails
// its check once the archive is downloaded.
inline std::string WithWrongArchiveHash(std::string line) {
    const auto first = line.find('>'), hash = line.find('>', first + 1), end = line.find('>', hash + 1);
    return line.replace(hash + 1, end - hash - 1, "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
}

// The player's log, texts, certificate authority and folders of a launcher installed in
// <dir>/Launcher, as scripts/main.sh sets it up: the editions go beside the data folder, into the
// data folder's parent, while the program-files folder (the user's data folder there) lies
// elsewhere, so an install, an update or a start that looks there does not find the edition.
inline void UseLauncherFolders(const fs::path& dir, const std::string& caFile = testsupport::TestCa::Instance().CaFile()) {
    engine::Debug::SetConsoleEnabled(false);
    engine::Debug::SetLogFile(dir / "player.log");
    engine::PlayerPrefs::SetFile(dir / "prefs.json");
    engine::Resources::SetRoot(fs::path(LAUNCHER_SOURCE_DIR) / "resources");
    LocalizationManager::Instance().Load("en");
    DeploymentConfig deployment = DeploymentConfig::Current();
    deployment.CaFile = caFile;
    DeploymentConfig::SetCurrent(deployment);
    engine::Application::SetProgramFilesFolder(dir / "share");
    engine::Application::SetDataPath(dir / "Launcher" / "data");
    engine::Application::SetTemporaryCachePath(dir / "cache");
    engine::Application::SetDesktopFolder(dir / "Desktop");
    engine::Application::SetCommonDesktopFolder(dir / "Common");
    for (const fs::path& folder : {dir / "Launcher" / "data", dir / "share", dir / "cache", dir / "Desktop", dir / "Common"})
        fs::create_directories(folder);
    WriteFile(dir / "Launcher" / "launcher.txt", "the launcher's own file");
}

// A controller for the edition Tavrin with the served addresses and, as the launcher's scene sets
// it, no program folder name; it starts in the next frame.
inline engine::Ref<EditionController> AddEditionController(const std::string& baseUrl, const std::string& packageFolder) {
    auto controller = engine::GameObject::Create("Edition")->AddComponent<EditionController>();
    controller->EditionName = "Tavrin";
    controller->PatchListUrl = baseUrl + "patchlist.txt";
    controller->PatchBaseUrl = baseUrl;
    controller->PackageBaseUrl = baseUrl + packageFolder;  // Start adds the slash
    return controller;
}

class EditionTest : public ::testing::Test {
protected:
    static constexpr const char* Edition = "Tavrin";
    static constexpr const char* Folder = "CorvessaTavrin";

    EditionTest() { UseLauncherFolders(dir.Path()); }
    ~EditionTest() override { server.reset(); }

    // The edition's executable: records its working folder and its argument count.
    std::string Executable(const std::string& version) const {
        return "#!/bin/sh\n# version " + version + "\npwd >> '" + launchRecord.string() + "'\necho \"args:$#\" >> '" +
               launchRecord.string() + "'\n";
    }

    // Publishes versions 1.0 and 1.1 of the edition Tavrin, builds the patch 1.0 -> 1.1, packs
    // version 1.0 as the package, and serves everything (archives slowly, so that progress shows).
    void Publish(size_t packSize = 300000) {
        publisher = PublishEdition(Edition, packSize);
        server = Serve(publisher->PatchOutputFolder);
    }
    static std::unique_ptr<testsupport::NginxServer> Serve(const fs::path& folder) {
        return std::make_unique<testsupport::NginxServer>(testsupport::NginxOptions{
            .Root = folder, .Tls = true, .ServerConfig = "location ~ \\.(zip|patch)$ { limit_rate 150k; }"});
    }
    // The publisher of an edition, its releases and patch built; the output holds the package too.
    std::unique_ptr<InstallConfig> PublishEdition(const std::string& edition, size_t packSize,
                                                  const std::string& executable = std::string(InstallConfig::ExecutableFileName)) {
        engine::Application::SetDataPath(dir / ("publisher-" + edition) / "data");
        auto release = std::make_unique<InstallConfig>(edition);
        engine::Application::SetDataPath(root / "data");
        PatchBuilder builder(*release, true);
        std::vector<std::string> errors;
        builder.Error.Set([&](const std::string&, const std::string& text, const std::exception* e) {
            errors.push_back(text + (e ? std::string(": ") + e->what() : ""));
        });
        const std::string pack = RandomBytes(packSize, 1);
        auto stage = [&](const std::string& rel, const std::string& bytes, bool executable = false) {
            WriteFile(release->StagingFolder / rel, bytes);
            if (executable) fs::permissions(release->StagingFolder / rel, fs::perms(0755));
        };
        stage(executable, Executable("1.0"), true);
        stage("Data/world.pak", pack);
        stage("Data/same.txt", "unchanged");
        builder.PublishVersion("1.0");
        std::string pack11 = pack;
        pack11.replace(1000, 20, "changed in 1.1......");
        stage(executable, Executable("1.1"), true);
        stage("Data/world.pak", pack11);
        stage("Data/same.txt", "unchanged");
        stage("Data/new.bin", RandomBytes(200000, 2));
        builder.PublishVersion("1.1");
        builder.BuildPatch("1.0", "1.1", PatchArchiveKind::Zip);
        EXPECT_TRUE(errors.empty()) << errors.front();

        const fs::path out = release->PatchOutputFolder;
        fs::create_directories(out / "package");
        ArchiveTool::Compress(release->VersionStoreFolder / "1.0", out / "package" / "package.zip", PatchArchiveKind::Zip);
        const std::string package = ReadFile(out / "package" / "package.zip");
        WriteFile(out / "truncated" / "package.zip", package.substr(0, package.size() / 2));
        return release;
    }
    fs::path Stored(const std::string& version) const { return publisher->VersionStoreFolder / version / Folder; }
    fs::path PatchOutput() const { return publisher->PatchOutputFolder; }

    // A controller for the edition that records its state changes.
    engine::Ref<EditionController> MakeController(const std::string& packageFolder = "package") {
        auto controller = AddEditionController(server->BaseUrl(), packageFolder);
        EditionModel* model = &controller->Model;
        states.clear();
        model->Changed.Add([this, model] { states.push_back(model->State()); });
        return controller;
    }

    // A controller that starts and installs from the package folder; frames run until the install
    // has ended or failed.
    engine::Ref<EditionController> InstallFrom(const std::string& packageFolder) {
        auto edition = MakeController(packageFolder);
        engine::Player::RunFrame();
        edition->Install();
        EXPECT_TRUE(FramesUntil([&] {
            return edition->Model.State() != EditionState::Installing ||
                   edition->Model.PackageProgress.State() == ProgressState::Failed;
        }));
        return edition;
    }

    // Installs a released version by copying it, as a finished install leaves it.
    void InstallCopy(const std::string& version) {
        fs::copy(Stored(version), EditionFolder(), fs::copy_options::recursive);
    }

    // Runs frames until the controller has decided its state (its update check ended).
    bool FramesUntilDecided(EditionController& controller, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return FramesUntil([&] { return controller.Model.State() != EditionState::Initial && !controller.UpdateRunning(); },
                           limit);
    }

    // Request URIs so far that end with the text.
    size_t Requests(const std::string& suffix) const {
        size_t count = 0;
        for (const auto& uri : server->RequestedUris()) count += uri.ends_with(suffix);
        return count;
    }

    fs::path EditionFolder() const { return root / Folder; }
    fs::path InstallLogFile() const { return EditionFolder() / "Logs" / "update.log"; }

    testsupport::TempDir dir{"edition"};
    fs::path root = dir / "Launcher";
    fs::path launchRecord = dir / "launch.txt";
    std::unique_ptr<InstallConfig> publisher;
    std::unique_ptr<testsupport::NginxServer> server;
    std::vector<EditionState> states;
    testsupport::TestWorld world;
};

}  // namespace apptest
