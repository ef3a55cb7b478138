// The launcher's user interface at about the size of its real screens (some 200 widgets):
// CPU time per frame when texts change (rebuild and, with a display, draw), and the CPU the
// window uses per second while nothing changes (goal: under 1% of one core).
//
// The window benchmarks start a private Xvfb (Mesa's llvmpipe draws); without one they are
// skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/player/Player.h"
#include "engine/render/WindowBackend.h"
#include "engine/ui/Widgets.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/app/RoundedImage.h"
#include "tests/support/Environment.h"
#include "tests/support/Xvfb.h"

using namespace engine;

namespace {

// Cards with a rounded background, two texts, a progress bar and two buttons: 20 cards make
// about 200 widgets.
std::vector<Ref<Text>> BuildScreen() {
    auto canvas = Widgets::CreateCanvas("Launcher", {960, 720});
    auto root = canvas->GetGameObject();
    Widgets::CreateImage(root, "Backdrop", {0, 0, 960, 720}, Color::Rgb(0x14161B));
    std::vector<Ref<Text>> texts;
    for (int i = 0; i < 20; ++i) {
        float x = 20 + (i % 4) * 235, y = 20 + (i / 4) * 140;
        auto card = Widgets::CreatePanel(root, "Card" + std::to_string(i), {x, y, 220, 130});
        card->AddComponent<launchercore::RoundedImage>()->SetModifierType<launchercore::UniformCornerModifier>()->SetRadius(12);
        texts.push_back(Widgets::CreateText(card, "Title", "Edition " + std::to_string(i), {10, 8, 200, 20}, 16));
        texts.push_back(Widgets::CreateText(card, "Status", "Обновление доступно", {10, 32, 200, 18}, 13));
        auto track = Widgets::CreatePanel(card, "Bar", {10, 58, 200, 8});
        track->AddComponent<launchercore::RoundedImage>()->SetModifierType<launchercore::PillCornerModifier>();
        auto fill = Widgets::CreatePanel(track, "Fill", {0, 0, 200, 8});
        fill->AddComponent<launchercore::RoundedImage>();
        fill->Transform().SetPivot({0, 0.5f});
        auto bar = track->AddComponent<launchercore::ProgressBar>();
        bar->SetFill(fill);
        bar->Value = 0.1f * (i % 10);
        bar->Refresh();
        Widgets::CreateButton(card, "Update", "Update", {10, 80, 95, 36});
        Widgets::CreateButton(card, "Uninstall", "Uninstall", {115, 80, 95, 36});
    }
    return texts;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One frame in which every text changes (a language switch), headless or drawn.
void FramesWithChanges(benchmark::State& state, bool window) {
    Debug::SetConsoleEnabled(false);
    std::unique_ptr<testsupport::Xvfb> xvfb;
    testsupport::Environment display;
    if (window) {
        xvfb = std::make_unique<testsupport::Xvfb>("1920x1080x24");
        if (!xvfb->Running()) {
            state.SkipWithError("Xvfb cannot start");
            return;
        }
        display.Set("DISPLAY", xvfb->Display());
        Screen::SetResolution(960, 720);
        Player::SetRenderBackend(std::make_unique<render::WindowBackend>("bench"));
    }
    auto texts = BuildScreen();
    Player::RunFrame();
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (auto& text : texts) text->SetText(text->GetText().substr(0, 12) + std::to_string(round % 10));
        Player::RunFrame();
    }
    state.counters["widgets"] = static_cast<double>(Scene::FindObjectsByType<Graphic>().size());
    Scene::DestroyAll();
    Player::SetRenderBackend(nullptr);
}

void BM_FrameRebuildHeadless(benchmark::State& state) { FramesWithChanges(state, false); }
void BM_FrameRebuildAndDraw(benchmark::State& state) { FramesWithChanges(state, true); }

// Measures the CPU used between two moments of the player's run, then stops it.
class IdleMeter : public Component {
public:
    IdleMeter(double from, double to) : from_(from), to_(to) {}
    double fraction = 0;

protected:
    void Update() override {
        double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (!measuring_ && now >= from_) {
            measuring_ = true;
            cpu_ = CpuSeconds();
            at_ = now;
        } else if (measuring_ && now >= to_) {
            fraction = (CpuSeconds() - cpu_) / (now - at_);
            Application::Quit();
        }
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double from_, to_, cpu_ = 0, at_ = 0;
    bool measuring_ = false;
};

// The window left alone: the frame loop runs (slowed down once idle), nothing is drawn. The
// share of one core is measured from 1.5 s after the last change for 3 s.
void BM_IdleWindowCpuPerSecond(benchmark::State& state) {
    Debug::SetConsoleEnabled(false);
    testsupport::Xvfb xvfb("1920x1080x24");
    if (!xvfb.Running()) {
        state.SkipWithError("Xvfb cannot start");
        return;
    }
    testsupport::Environment display;
    display.Set("DISPLAY", xvfb.Display());
    double idleFraction = 0;
    for (auto _ : state) {
        Screen::SetResolution(960, 720);
        Player::SetRenderBackend(std::make_unique<render::WindowBackend>("bench"));
        BuildScreen();
        auto meter = GameObject::Create("Meter")->AddComponent<IdleMeter>(1.5, 4.5);
        Application::ResetQuit();
        std::shared_ptr<IdleMeter> keep = std::static_pointer_cast<IdleMeter>(meter.Weak().lock());
        Player::Run();
        idleFraction = keep->fraction;
        Application::ResetQuit();
        Player::SetRenderBackend(nullptr);
    }
    state.counters["idle_core_percent"] = idleFraction * 100;
}

}  // namespace

BENCHMARK(BM_FrameRebuildHeadless)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRebuildAndDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleWindowCpuPerSecond)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
