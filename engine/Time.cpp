/*
 * Keeps the frame clock: BeginFrame measures the step since its last call, and the getters return
 * what it stored until the next one.
 */
#include "engine/Time.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace engine::Time {
namespace {

struct Clock {
    std::optional<std::chrono::steady_clock::time_point> last;
    float fixed = 0;
    float scale = 1;
    float delta = 0, unscaledDelta = 0;
    double time = 0, unscaledTime = 0;
};

// Kept outside Clock, so that other threads can read it and Reset leaves it running.
std::atomic<uint64_t> frameCount{0};

Clock& State() {
    static Clock clock;
    return clock;
}

}  // namespace

float DeltaTime() { return State().delta; }
float UnscaledDeltaTime() { return State().unscaledDelta; }
double TimeSinceStart() { return State().time; }
double UnscaledTime() { return State().unscaledTime; }
float TimeScale() { return State().scale; }
uint64_t FrameCount() { return frameCount.load(std::memory_order_relaxed); }
void SetTimeScale(float scale) { State().scale = scale < 0 ? 0 : scale; }
void SetFixedFrameTimeForTests(float seconds) { State().fixed = seconds > 0 ? seconds : 0; }

void BeginFrame() {
    ++frameCount;
    auto& clock = State();
    auto now = std::chrono::steady_clock::now();
    // The first frame, and the first after Reset, has no earlier moment to measure from and gets
    // 0.
    float measured = clock.last ? std::chrono::duration<float>(now - *clock.last).count() : 0.0f;
    clock.last = now;
    clock.unscaledDelta = clock.fixed > 0 ? clock.fixed : measured;
    // With a fixed step of 0.02 and a scale of 0.5, time advances by 0.01 and unscaledTime by
    // 0.02.
    clock.delta = clock.unscaledDelta * clock.scale;
    clock.unscaledTime += clock.unscaledDelta;
    clock.time += clock.delta;
}

void Reset() {
    float fixed = State().fixed;
    State() = Clock{};
    State().fixed = fixed;
}

}  // namespace engine::Time
