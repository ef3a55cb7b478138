/*
 * Moves and presses a queued pointer over one button and checks its state and tint after each
 * frame.
 */
#include <gtest/gtest.h>

#include "engine/ui/EventSystem.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;
using enginetest::Near;

namespace {

TEST_F(UiTest, ButtonStatesFollowThePointer) {
    auto button = Widgets::CreateButton(canvas, "Button", "Go", {100, 100, 200, 40});
    ColorBlock colors;
    colors.normalColor = {1, 1, 1, 1};
    colors.highlightedColor = {0, 1, 0, 1};
    colors.pressedColor = {1, 0, 0, 1};
    // Without a fade each new tint is complete after a single frame.
    colors.fadeDuration = 0;
    button->SetColors(colors);
    Color base = Color::Rgb(0x2A2E38);
    EventSystem::QueuePointerMove({200, 120});
    ui.RunFrames(1);
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Highlighted);
    // The state colour multiplies the image's own colour, so pure green leaves just the green part
    // of the base.
    EXPECT_TRUE(Near(ui.Tint("Root/Button"), base * colors.highlightedColor));
    EventSystem::QueuePointerDown({200, 120});
    ui.RunFrames(1);
    EXPECT_TRUE(Near(ui.Tint("Root/Button"), base * colors.pressedColor));
    EventSystem::QueuePointerUp({200, 120});
    // The press selected the button, so with the pointer gone it rests in Selected, not in a
    // normal state.
    EventSystem::QueuePointerMove({900, 600});
    ui.RunFrames(1);
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Selected);
}

}  // namespace
