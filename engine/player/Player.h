#pragma once
// The frame loop. RunFrame runs one frame in this fixed order:
//   1. frame time; the render backend hands window input to the event system
//   2. a scene load requested by Scene::LoadScene
//   3. input delivered: pointer and keyboard events queued since the last frame
//   4. web requests: transfers advance, finished ones complete
//   5. Start of every component that became active and enabled and has not started
//   6. Update of every active and enabled component
//   7. the coroutine step: every routine whose wait is over advances once
//   8. the toolkit: selectable states, colour fades, dirty meshes rebuilt, the canvases' draw list
//   9. OnGUI of every active and enabled component (the immediate-mode GUI adds to the list)
//  10. end of frame: requested destructions take effect
//  11. drawing: the backend gets the list when it differs from the last one drawn
// Tests step frames by hand with RunFrame (the null backend draws nothing); the launcher
// installs the window backend and calls Run. Main-thread only.
//
// The player sits above the scene core, the toolkit and the render interface: it runs the
// toolkit's steps and hands the backend's font metrics to text layout.
#include <cstdint>
#include <memory>

namespace engine {

class IRenderBackend;

class Player {
public:
    // The backend that draws frames and feeds window input (its font metrics lay out the texts);
    // nullptr: the null backend.
    static void SetRenderBackend(std::unique_ptr<IRenderBackend> backend);
    static IRenderBackend* RenderBackend();
    // Frames that were handed to the backend to draw.
    static uint64_t DrawnFrameCount();

    static void RunFrame();
    // Runs frames at the rate until Application::Quit is requested, then Shutdown. After a
    // second in which nothing was drawn and no input came, frames slow to ten a second (the
    // backend wakes the loop at once on input).
    // Answers the process exit code (0).
    static int Run(double framesPerSecond = 60.0);
    // OnApplicationQuit to every component that has woken (inactive ones included), saves PlayerPrefs, destroys every object
    // (OnDisable, OnDestroy).
    static void Shutdown();
};

}  // namespace engine
