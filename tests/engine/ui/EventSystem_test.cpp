/*
 * Moves focus between two input fields with the Tab key, forwards and backwards, and checks that
 * typed text follows it.
 */
#include <gtest/gtest.h>

#include "engine/ui/EventSystem.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;

namespace {

TEST_F(UiTest, TabMovesFocusBetweenFields) {
    Widgets::CreateInputField(canvas, "Email", "e-mail", {10, 10, 200, 30});
    auto password = Widgets::CreateInputField(canvas, "Password", "password", {10, 50, 200, 30});
    ui.Type("Root/Email", "me@example.com");
    ui.PressKey(Key::Tab);
    EXPECT_EQ(EventSystem::CurrentSelected(), testsupport::UiDriver::Find("Root/Password"));
    // Queued text names no field, so it reaches whichever one has focus, and it takes effect when
    // the next frame runs.
    EventSystem::QueueText("pw");
    ui.RunFrames(1);
    EXPECT_EQ(password->GetText(), "pw");
    ui.PressKey(Key::Tab, true);
    EXPECT_EQ(EventSystem::CurrentSelected(), testsupport::UiDriver::Find("Root/Email"));
    ui.PressKey(Key::Tab, true);  // wraps round
    EXPECT_EQ(EventSystem::CurrentSelected(), testsupport::UiDriver::Find("Root/Password"));
}

}  // namespace
