/*
 * Drives the game frame by frame on the main thread. Each frame asks Scene for fresh component
 * lists, sends Start, Update and OnGUI through Scene::Deliver so that an exception in one
 * component does not stop the rest, and applies requested destructions last. Run repeats this
 * until quit is requested, then shuts down.
 */
#include "engine/Player.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/Scene.h"
#include "engine/WebRequest.h"

namespace engine {
namespace {

std::atomic<uint64_t> frameCount{0};

}  // namespace

uint64_t Player::FrameCount() { return frameCount.load(std::memory_order_relaxed); }

void Player::RunFrame() {
    Scene::CheckMainThread("Player::RunFrame");
    // Counted before any work, so code running inside the first frame already reads 1.
    uint64_t frame = ++frameCount;
    Scene::ProcessPendingLoad();
    WebRequest::PumpAll();

    // Each pass collects its own list of shared pointers, so callbacks may add or remove
    // components while it runs. A component added during this pass has started_ unset, so Update
    // skips it until its Start has run next frame.
    for (const auto& component : Scene::ActiveComponents()) {
        if (component->started_ || !component->IsActiveAndEnabled()) continue;
        // Set before delivery: a Start that throws is logged once and not retried.
        component->started_ = true;
        Scene::Deliver(*component, &Component::Start, "Start");
    }
    for (const auto& component : Scene::ActiveComponents())
        if (component->started_ && component->IsActiveAndEnabled())
            Scene::Deliver(*component, &Component::Update, "Update");
    for (const auto& component : Scene::ActiveComponents())
        if (!component->IsDestroyed()) component->StepCoroutines(frame);
    for (const auto& component : Scene::ActiveComponents())
        if (component->started_ && component->IsActiveAndEnabled())
            Scene::Deliver(*component, &Component::OnGUI, "OnGUI");

    Scene::ProcessPendingDestroys();
}

int Player::Run(double framesPerSecond) {
    Scene::CheckMainThread("Player::Run");
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 60.0)));
    auto next = std::chrono::steady_clock::now();
    while (!Application::IsQuitRequested()) {
        RunFrame();
        // At 50 frames per second the period is 20 ms, so a 15 ms frame sleeps about 5 ms.
        next += period;
        auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // a long frame does not cause a burst of catch-up frames
        std::this_thread::sleep_until(next);
    }
    Shutdown();
    return 0;
}

void Player::Shutdown() {
    Scene::CheckMainThread("Player::Shutdown");
    // Components on inactive objects hear it too: they may own work that must end with the player.
    for (const auto& component : Scene::AwokenComponents())
        if (!component->IsDestroyed()) Scene::Deliver(*component, &Component::OnApplicationQuit, "OnApplicationQuit");
    // A failed save is only logged, so the objects below are still destroyed.
    try {
        PlayerPrefs::Save();
    } catch (const std::exception& e) {
        Debug::LogError(std::string("saving the preferences failed: ") + e.what());
    }
    Scene::DestroyAll();
}

}  // namespace engine
