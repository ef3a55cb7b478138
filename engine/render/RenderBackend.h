#pragma once
// The drawing half of the player, injected into the frame loop: the window backend
// (WindowBackend.h) or, headless, the null backend (NullBackend.h).
#include <chrono>
#include <thread>

#include "engine/draw/DrawList.h"
#include "engine/draw/FontMetrics.h"

namespace engine {

class IRenderBackend {
public:
    virtual ~IRenderBackend() = default;
    // Start of a frame: hands window input to the event system (and asks to quit when the
    // window is closed).
    virtual void PollInput() = 0;
    // Draws a frame's list; called only when the list changed.
    virtual void Draw(const DrawList& list) = 0;
    // Called once after every frame, whether or not it drew.
    virtual void EndFrame() {}
    // Between frames: returns at the time, or earlier when input arrives.
    virtual void WaitUntil(std::chrono::steady_clock::time_point time) { std::this_thread::sleep_until(time); }
    // The metrics of the font it draws texts with; texts are laid out with them.
    virtual IFontMetrics& FontMetrics() = 0;
};

}  // namespace engine
