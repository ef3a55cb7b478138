/*
 * Drives the program frame by frame: input and pending work first, then component callbacks, then
 * the interface, whose draw list reaches the backend only when it changed. One backend is held at
 * a time, and its font metrics are installed along with it. Run repeats frames and paces them by
 * recent activity, reading the drawn-frame counter to detect it, and ends with Shutdown.
 */
#include "engine/player/Player.h"

#include <chrono>
#include <thread>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "engine/draw/FontMetrics.h"
#include "engine/render/NullBackend.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/UiFrame.h"

namespace engine {
namespace {

uint64_t drawnFrames = 0;

// The first call creates the null backend and installs its metrics, so frames can run without
// SetRenderBackend having been called.
std::unique_ptr<IRenderBackend>& Backend() {
    static std::unique_ptr<IRenderBackend> backend = [] {
        auto null = std::make_unique<NullBackend>();
        SetCurrentFontMetrics(&null->FontMetrics());
        return null;
    }();
    return backend;
}

}  // namespace

uint64_t Player::DrawnFrameCount() { return drawnFrames; }

void Player::SetRenderBackend(std::unique_ptr<IRenderBackend> backend) {
    Scene::CheckMainThread("Player::SetRenderBackend");
    Backend() = backend ? std::move(backend) : std::make_unique<NullBackend>();
    SetCurrentFontMetrics(&Backend()->FontMetrics());
    UiFrame::Reset();
}

IRenderBackend* Player::RenderBackend() { return Backend().get(); }

void Player::RunFrame() {
    Scene::CheckMainThread("Player::RunFrame");
    Time::BeginFrame();
    uint64_t frame = Time::FrameCount();
    Backend()->PollInput();
    Scene::ProcessPendingLoad();
    EventSystem::DeliverQueued();
    WebRequest::PumpAll();

    for (const auto& component : Scene::ActiveComponents()) {
        if (component->started_ || !component->IsActiveAndEnabled()) continue;
        // Set before the call, so a component that has entered Start is not started again by a
        // later frame.
        component->started_ = true;
        Scene::Deliver(*component, &Component::Start, "Start");
    }
    // The state is checked again in each pass, because an earlier callback may have disabled or
    // destroyed a component.
    for (const auto& component : Scene::ActiveComponents())
        if (component->started_ && component->IsActiveAndEnabled())
            Scene::Deliver(*component, &Component::Update, "Update");
    // Only destruction is tested here: coroutines of a disabled or not yet started component still
    // get their step.
    for (const auto& component : Scene::ActiveComponents())
        if (!component->IsDestroyed()) component->StepCoroutines(frame);
    UiFrame::Update();
    for (const auto& component : Scene::ActiveComponents())
        if (component->started_ && component->IsActiveAndEnabled())
            Scene::Deliver(*component, &Component::OnGUI, "OnGUI");

    Scene::ProcessPendingDestroys();
    if (UiFrame::TakeIfChanged()) {
        ++drawnFrames;
        Backend()->Draw(UiFrame::LastDrawn());
    }
    // Runs on frames that drew nothing as well, so the backend sees the end of each completed
    // frame.
    Backend()->EndFrame();
}

int Player::Run(double framesPerSecond) {
    Scene::CheckMainThread("Player::Run");
    using Clock = std::chrono::steady_clock;
    // A rate of zero or less falls back to 60, a period of about 16.7 ms. The idle period is the
    // longer of the two, so a requested 5 frames a second stays at 200 ms when idle.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 60.0)));
    // After a second without drawing or input the loop slows down; input wakes it at once.
    const auto idlePeriod = std::max(period, std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100)));
    auto next = Clock::now(), lastActive = next;
    while (!Application::IsQuitRequested()) {
        uint64_t drawnBefore = drawnFrames;
        RunFrame();
        auto now = Clock::now();
        if (drawnFrames != drawnBefore || EventSystem::HadInputThisFrame()) lastActive = now;
        next += now - lastActive > std::chrono::seconds(1) ? idlePeriod : period;
        if (next < now) next = now;  // a long frame does not cause a burst of catch-up frames
        Backend()->WaitUntil(next);
    }
    Shutdown();
    return 0;
}

void Player::Shutdown() {
    Scene::CheckMainThread("Player::Shutdown");
    // Components on inactive objects hear it too: they may own work that must end with the player.
    for (const auto& component : Scene::AwokenComponents())
        if (!component->IsDestroyed()) Scene::Deliver(*component, &Component::OnApplicationQuit, "OnApplicationQuit");
    // Saved after the quit callbacks, so that preferences they set are included, and before the
    // objects are destroyed.
    PlayerPrefs::SaveAtEnd();
    Scene::DestroyAll();
}

}  // namespace engine
