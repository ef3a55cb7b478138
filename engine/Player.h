#pragma once
// The frame loop. RunFrame runs one frame in this fixed order:
//   1. a scene load requested by Scene::LoadScene
//   2. web requests: transfers advance, finished ones complete
//   3. Start of every component that became active and enabled and has not started
//   4. Update of every active and enabled component
//   5. the coroutine step: every routine whose wait is over advances once
//   6. OnGUI of every active and enabled component
//   7. end of frame: requested destructions take effect
// Tests step frames by hand with RunFrame; the player calls Run. Main-thread only.
#include <cstdint>

namespace engine {

class Player {
public:
    static void RunFrame();
    // Runs frames at a steady rate until Application::Quit is requested, then Shutdown.
    // Answers the process exit code (0).
    static int Run(double framesPerSecond = 60.0);
    // OnApplicationQuit to every component that has woken (inactive ones included), saves PlayerPrefs, destroys every object
    // (OnDisable, OnDestroy).
    static void Shutdown();
    // Frames begun so far; 0 before the first frame.
    static uint64_t FrameCount();
};

}  // namespace engine
