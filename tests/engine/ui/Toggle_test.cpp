/*
 * Puts two toggles in a group and checks that turning one on turns the other off, in events and in
 * checkmarks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Toggle.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;

namespace {

TEST_F(UiTest, TogglesInAGroupSwitchAsAPairOffBeforeOn) {
    auto group = canvas->AddComponent<ToggleGroup>();
    std::vector<std::string> events;
    auto first = Widgets::CreateToggle(canvas, "First", "Edition A", {0, 0, 200, 30});
    auto second = Widgets::CreateToggle(canvas, "Second", "Edition B", {0, 40, 200, 30});
    // Set silently and before the listeners exist, so the recorded events start with the switch
    // made below.
    first->SetIsOnWithoutNotify(true);
    first->SetGroup(group);
    second->SetGroup(group);
    first->OnValueChanged().AddListener([&](bool on) { events.push_back(std::string("first ") + (on ? "on" : "off")); });
    second->OnValueChanged().AddListener([&](bool on) { events.push_back(std::string("second ") + (on ? "on" : "off")); });

    ui.SetToggle("Root/Second", true);
    // The order is part of the contract: a listener that hears "second on" can rely on the first
    // being off already.
    EXPECT_EQ(events, (std::vector<std::string>{"first off", "second on"}));
    EXPECT_FALSE(first->IsOn());
    EXPECT_EQ(ui.Tint("Root/First/Background/Checkmark").a, 0);
    EXPECT_EQ(ui.Tint("Root/Second/Background/Checkmark").a, 1);

    events.clear();
    // A click would normally flip a toggle, but the group keeps its active one on and raises no
    // event.
    ui.Click("Root/Second");  // the one that is on stays on
    EXPECT_TRUE(second->IsOn());
    EXPECT_TRUE(events.empty());
}

}  // namespace
