#pragma once
// What a frame shows: the canvases' graphics and the immediate-mode GUI, in drawing order, in
// window pixels (before the display's HiDPI scale). The render backend draws it; the player
// hands it over only when it differs from the last one drawn.
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/ui/Shader.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

enum class TextAlignment { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

struct TextRun {
    std::string text;  // UTF-8
    Rect rect;
    float fontSize = 14;
    Color color;
    TextAlignment alignment = TextAlignment::TopLeft;
    bool wrap = true;
    int caret = -1;                        // code-point index of the caret, -1: none
    int selectionStart = 0, selectionEnd = 0;  // code-point range shown selected
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct DrawItem {
    std::shared_ptr<Material> material;  // never null for a mesh
    std::shared_ptr<Sprite> sprite;      // null: plain white
    Mesh mesh;                           // empty for a text run
    TextRun text;
    bool isText = false;
    friend bool operator==(const DrawItem&, const DrawItem&) = default;
};

struct DrawList {
    std::vector<DrawItem> items;
    friend bool operator==(const DrawList&, const DrawList&) = default;
};

// The drawing half of the player, injected into the frame loop.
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
};

}  // namespace engine
