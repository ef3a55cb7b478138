#pragma once
// Frame time. The player sets it at the start of every frame; main-thread only.
#include <cstdint>

namespace engine::Time {

// Seconds of the last frame, scaled by the time scale / as measured.
float DeltaTime();
float UnscaledDeltaTime();
// Seconds since the first frame, scaled / as measured.
double TimeSinceStart();
double UnscaledTime();
float TimeScale();
void SetTimeScale(float scale);

// Frames begun so far; 0 before the first frame. Safe from any thread.
uint64_t FrameCount();

// Tests: every frame lasts this many seconds instead of the measured time (0: measure again).
void SetFixedFrameTimeForTests(float seconds);

// Called by the player at the start of each frame.
void BeginFrame();
// Forgets the clock (the next frame has a delta of 0) and resets the time scale; the frame
// count goes on.
void Reset();

}  // namespace engine::Time
