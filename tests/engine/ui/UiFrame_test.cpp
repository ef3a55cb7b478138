/*
 * Checks that the player draws only when the interface has changed: two frames settle the new
 * text, five idle ones draw nothing, and a new text and a hidden object then cost one drawn frame
 * each.
 */
#include <gtest/gtest.h>

#include "engine/player/Player.h"
#include "engine/ui/UiFrame.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;

namespace {

TEST_F(UiTest, OnlyFramesThatChangeSomethingAreDrawn) {
    auto text = Widgets::CreateText(canvas, "Status", "Checking", {0, 0, 200, 20});
    ui.RunFrames(2);
    uint64_t drawn = Player::DrawnFrameCount();
    ui.RunFrames(5);
    EXPECT_EQ(Player::DrawnFrameCount(), drawn);
    text->SetText("Ready");
    ui.RunFrames(1);
    EXPECT_EQ(Player::DrawnFrameCount(), drawn + 1);
    text->GetGameObject()->SetActive(false);
    ui.RunFrames(1);
    EXPECT_EQ(Player::DrawnFrameCount(), drawn + 2);
}

}  // namespace
