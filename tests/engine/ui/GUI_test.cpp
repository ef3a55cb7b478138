/*
 * Checks that a button drawn in OnGUI receives the clicks the UI driver queues.
 */
#include <gtest/gtest.h>

#include "engine/Component.h"
#include "engine/ui/GUI.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;

namespace {

class GuiProbe : public Component {
public:
    int clicks = 0;

protected:
    void OnGUI() override {
        if (GUI::Button({10, 10, 50, 22}, "en")) ++clicks;
        GUI::Label({100, 100, 100, 22}, "label");
    }
};

TEST_F(UiTest, ImmediateModeButtonsTakeClicksFromTheSameInput) {
    auto probe = canvas->AddComponent<GuiProbe>();
    ui.RunFrames(1);
    // The button spans x from 10 to 60, so 35 is its centre and 65 lies five pixels past its right
    // edge.
    ui.ClickAt({35, 21});
    EXPECT_EQ(probe->clicks, 1);
    ui.ClickAt({65, 21});  // beside it
    ui.RunFrames(1);
    EXPECT_EQ(probe->clicks, 1);
}

}  // namespace
