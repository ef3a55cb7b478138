#pragma once
// Drives the user interface the way a user would, frame by frame and headless: finds objects
// by path, clicks at a widget's centre through the real raycast, types, chooses, and reads
// what is shown.
//
//     testsupport::UiDriver ui;
//     auto hit = ui.Click("Launcher/Form/SignIn");
//     EXPECT_EQ(hit.hitPath, "Launcher/Form/SignIn") << ui.Outline();
//
// Paths are object names from the root joined by '/'; inactive objects are found too.
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "engine/UiMath.h"
#include "engine/ui/EventHandlers.h"

namespace testsupport {

class UiDriver {
public:
    // Every frame lasts `frameSeconds` (fades and routines advance predictably).
    explicit UiDriver(float frameSeconds = 1.0f / 60);
    ~UiDriver();

    // The object at the path, or an empty Ref.
    static engine::Ref<engine::GameObject> Find(std::string_view path);

    struct ClickResult {
        std::string hitPath;      // the graphic's object the pointer hit ("" for nothing)
        std::string handlerPath;  // the object that got the click ("" for none)
        bool reached = false;     // the click reached the clicked object (or one below it)
    };
    // Clicks at the centre of the object's rect and runs one frame.
    ClickResult Click(std::string_view path);
    // Clicks at a point in window pixels and runs one frame; a point outside the window reaches
    // nothing, as a person could not click there.
    ClickResult ClickAt(engine::Vector2 point);
    // Selects the input field (by a click) and types the text; one frame.
    void Type(std::string_view path, const std::string& text);
    void PressKey(engine::Key key, bool shift = false, bool ctrl = false);
    // Opens the drop-down and clicks its option; fails the test when either click misses.
    void Select(std::string_view path, int index);
    // Clicks the toggle when it is not already in that state.
    void SetToggle(std::string_view path, bool on);

    // The text shown: a text component's, an input field's (its text, not the masks) or a
    // drop-down's caption; "" when there is none.
    static std::string Text(std::string_view path);
    // Active in the hierarchy, on a canvas, and not faded out by a canvas group.
    static bool IsVisible(std::string_view path);
    // The text of every visible text component that shows one (labels, captions and what input
    // fields show), in drawing order.
    static std::vector<std::string> VisibleTexts();
    // Visible and its selectable is interactable.
    static bool IsInteractable(std::string_view path);
    // The progress bar's fill scale x.
    static float FillScale(std::string_view path);
    // The colour a graphic is drawn in now.
    static engine::Color Tint(std::string_view path);

    // To run frames until something holds: FramesUntil (tests/support/Eventually.h).
    void RunFrames(int count);

    // One line per visible object, indented, with its text and state, for failure messages.
    static std::string Outline();

private:
    static engine::Ref<engine::GameObject> Require(std::string_view path);
};

}  // namespace testsupport
