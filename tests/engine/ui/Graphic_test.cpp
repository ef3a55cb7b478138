/*
 * Fades two images under a stopped time scale to tell unscaled fades from scaled ones, then checks
 * a fade with no duration.
 */
#include <gtest/gtest.h>

#include "engine/Time.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;
using enginetest::Near;

namespace {

TEST_F(UiTest, ACrossFadeReachesItsColourAfterItsDurationWhateverTheTimeScale) {
    auto image = Widgets::CreateImage(canvas, "Image", {0, 0, 10, 10});
    auto scaled = Widgets::CreateImage(canvas, "Scaled", {0, 0, 10, 10});
    Time::SetTimeScale(0);
    image->CrossFadeColor({1, 0, 0, 0.5f}, 0.5f, true, true);
    scaled->CrossFadeColor({1, 0, 0, 0.5f}, 0.5f, false, true);
    ui.RunFrames(3);  // 0.3 s
    EXPECT_TRUE(image->IsFading());
    EXPECT_GT(image->CrossFadeColorNow().g, 0.0f);
    EXPECT_LT(image->CrossFadeColorNow().g, 1.0f);
    // Five frames of 0.1 s make up the full 0.5 s, so the unscaled fade has arrived.
    ui.RunFrames(2);
    EXPECT_TRUE(Near(image->CrossFadeColorNow(), {1, 0, 0, 0.5f}));
    EXPECT_TRUE(Near(scaled->CrossFadeColorNow(), {1, 1, 1, 1}));  // scaled time stood still

    // With no duration the colour applies without a frame, and alpha keeps the 0.5 of the earlier
    // fade.
    image->CrossFadeColor({0, 0, 1, 0}, 0, true, false);  // alpha not included
    EXPECT_TRUE(Near(image->CrossFadeColorNow(), {0, 0, 1, 0.5f}));
}

}  // namespace
