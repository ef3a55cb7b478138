// A scripted walk through the launcher in its real window, the way a person would go: sign in,
// install the shown edition, publish a newer version, restart, update, switch the language,
// look at the other edition, sign out, sign in again and play. Saves a screenshot of each step;
// each must differ from the one before it.
//
//     launcher-walk --shots DIR --data-folder DIR [--publish 'COMMAND']
//
// The deployment settings come from CORVESSA_DEPLOYMENT; the demo user signs in. COMMAND (run by
// /bin/sh) publishes a newer version of the second tab's edition, served slowly enough that the
// update can be seen under way. Play must start the edition's stand-in, which appends its
// edition and version, working folder and argument count to the file CORVESSA_EDITION_RECORD
// names, and end the launcher. Exit code 0 when every step reached what it waits for; otherwise
// 1, with the step and the screen's outline on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/player/Player.h"
#include "engine/render/WindowBackend.h"
#include "launcher/LauncherScene.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiDriver.h"

namespace {

using launcher::LauncherScene;
using Paths = LauncherScene::Paths;
using testsupport::UiDriver;
using namespace std::chrono_literals;

struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Walk {
public:
    Walk(std::filesystem::path shots, engine::render::WindowBackend& window) : shots_(std::move(shots)), window_(window) {}

    // Runs frames in real time until the condition holds.
    void Until(const char* what, const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
        if (!testsupport::FramesUntil(condition, limit)) throw StepFailed(std::string("timed out waiting for ") + what);
    }
    void Visible(const char* path, std::chrono::seconds limit = 60s) {
        Until(path, [&] { return UiDriver::IsVisible(path); }, limit);
    }
    // Lets the screen settle (fades end), then saves it; every step changes what is shown. A
    // screen of work under way is saved as the last frame showed it, unsettled: a frame later
    // the work may be further on, or done.
    enum class Settle { Yes, No };
    void Shot(const std::string& name, Settle settle = Settle::Yes) {
        if (settle == Settle::Yes) ui_.RunFrames(20);
        auto file = shots_ / (name + ".png");
        if (!window_.SaveScreenshot(file)) throw StepFailed("the screenshot " + file.string() + " could not be written");
        std::printf("  %s\n", file.c_str());
        std::fflush(stdout);
        std::string pixels = testsupport::ReadFile(file);
        if (pixels == lastPixels_) throw StepFailed(name + " shows the same screen as " + lastName_);
        lastPixels_ = std::move(pixels);
        lastName_ = name;
    }
    UiDriver& Ui() { return ui_; }

private:
    std::filesystem::path shots_;
    engine::render::WindowBackend& window_;
    UiDriver ui_;
    std::string lastPixels_, lastName_;
};

bool Decided() {
    for (const char* button : {Paths::Install, Paths::Update, Paths::Launch})
        if (UiDriver::IsVisible(button)) return true;
    return false;
}

void SignIn(UiDriver& ui) {
    ui.Type(Paths::Email, "demo@example.com");
    ui.Type(Paths::Password, "demo");
}

// A patch downloads: some of it has come, neither bar is at its end. The deployment serves it
// slowly, so this lasts seconds, the whole download; a state narrower than that (a rate shown,
// more than half come) lasts a second or less, which a frame on a busy machine can miss.
bool UnderWay() {
    const std::string panel = Paths::UpdateProgress;
    const float overall = UiDriver::FillScale(panel + "/UpdateOverallBar"), step = UiDriver::FillScale(panel + "/UpdateStepBar");
    return overall > 0.05f && overall < 0.95f && step > 0.0f && step < 1.0f;
}

// The package downloads: some of it has come, not all. It is served slowly as well.
bool Installing() {
    const float bar = UiDriver::FillScale(std::string(Paths::PackagePanel) + "/PackageBar");
    return bar > 0.0f && bar < 1.0f;
}

// Play starts the edition from the folder it was installed into, without arguments, and ends
// the launcher.
void Play(Walk& walk, const std::filesystem::path& data, const std::filesystem::path& record) {
    const auto& edition = launchercore::DeploymentConfig::Current().SecondEdition;
    walk.Ui().Click(Paths::Launch);
    walk.Until("the launcher's end after Play", [] { return engine::Application::IsQuitRequested(); });
    walk.Until("the edition's start", [&] { return testsupport::Lines(record).size() >= 3; });
    const auto lines = testsupport::Lines(record);
    const std::filesystem::path folder = lines[1];
    std::printf("Play started %s in %s with %s arguments\n", lines[0].c_str(), folder.c_str(), lines[2].c_str());
    if (!lines[0].starts_with(edition.Name + " ") || lines[2] != "0" ||
        folder.parent_path() != std::filesystem::canonical(data).parent_path() ||
        !std::filesystem::exists(folder / edition.ExecutableName))
        throw StepFailed("Play started the wrong program or in the wrong folder");
}

void Run(Walk& walk, const std::string& publish, const std::filesystem::path& data, const std::filesystem::path& record) {
    auto& ui = walk.Ui();
    walk.Visible(Paths::Form);
    walk.Shot("01-sign-in");
    SignIn(ui);
    walk.Shot("02-sign-in-filled");
    ui.Click(Paths::SignIn);
    walk.Visible(Paths::Content);
    walk.Until("the edition's state", Decided);
    walk.Shot("03-main-window");

    if (!UiDriver::IsVisible(Paths::Install)) throw StepFailed("the shown edition is already installed; start from a fresh data folder");
    ui.Click(Paths::Install);
    walk.Visible(Paths::PackagePanel);
    walk.Until("the package's download under way", Installing);
    walk.Shot("04-installing", Walk::Settle::No);
    walk.Visible(Paths::Launch, 180s);
    walk.Shot("05-installed");

    if (!publish.empty()) {
        std::printf("publishing a newer version: %s\n", publish.c_str());
        std::fflush(stdout);
        if (std::system(publish.c_str()) != 0) throw StepFailed("publishing failed");
    }
    // A restart: the scene loads afresh; the remembered sign-in opens the main window.
    LauncherScene::Load();
    ui.RunFrames(2);
    walk.Visible(Paths::Content);
    walk.Until("the edition's state after the restart", Decided);
    if (!publish.empty()) {
        walk.Visible(Paths::Update);
        walk.Shot("06-update-available");
        ui.Click(Paths::Update);
        walk.Visible(Paths::UpdateProgress);
        walk.Until("both update bars under way", UnderWay);
        walk.Shot("07-updating", Walk::Settle::No);
        walk.Visible(Paths::Launch, 180s);
        walk.Shot("08-updated");
    }

    ui.Select(Paths::Language, launchercore::AppInfo::IndexOfLanguage("de"));
    walk.Shot("09-language-de");
    ui.Select(Paths::Language, launchercore::AppInfo::IndexOfLanguage("ru"));
    walk.Shot("10-language-ru");
    ui.Select(Paths::Language, launchercore::AppInfo::IndexOfLanguage("hu"));
    walk.Shot("11-language-hu");
    ui.Click(Paths::FirstTab);
    walk.Until("the first tab's state", Decided);
    walk.Shot("12-first-tab");

    ui.Click(Paths::SignOut);
    walk.Visible(Paths::Form);
    walk.Shot("13-signed-out");

    SignIn(ui);
    ui.Click(Paths::SignIn);
    walk.Visible(Paths::Launch);
    Play(walk, data, record);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path shots, data;
    std::string publish;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--shots") == 0) shots = argv[i + 1];
        else if (std::strcmp(argv[i], "--data-folder") == 0) data = argv[i + 1];
        else if (std::strcmp(argv[i], "--publish") == 0) publish = argv[i + 1];
    }
    if (shots.empty() || data.empty() || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s --shots DIR --data-folder DIR [--publish COMMAND]\n", argv[0]);
        return 2;
    }
    int code = 0;
    try {
        launchercore::DeploymentConfig::Current();
        std::filesystem::create_directories(shots);
        // The texts the build installed beside the launcher.
        engine::Resources::SetRoot(std::filesystem::path(LAUNCHER_EXE).parent_path() / "data" / "Resources");
        LauncherScene::MoveDataFolder(data);
        auto window = std::make_unique<engine::render::WindowBackend>("Corvessa");
        auto& backend = *window;
        engine::Player::SetRenderBackend(std::move(window));
        LauncherScene::Load();
        Walk walk(shots, backend);
        std::printf("screenshots of the walk:\n");
        const char* record = std::getenv("CORVESSA_EDITION_RECORD");
        if (!record) throw StepFailed("CORVESSA_EDITION_RECORD names no file for the edition to tell its start");
        Run(walk, publish, data, record);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launcher-walk: %s\n%s", e.what(), UiDriver::Outline().c_str());
        code = 1;
    }
    engine::Player::Shutdown();
    engine::Player::SetRenderBackend(nullptr);
    return code;
}
