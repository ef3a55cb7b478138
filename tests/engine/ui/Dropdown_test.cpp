#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Scene.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;

namespace {

TEST_F(UiTest, ADropdownRaisesItsEventOnlyWhenTheValueChanges) {
    auto dropdown = Widgets::CreateDropdown(canvas, "Language", {"English", "Deutsch", "Русский"}, {10, 10, 160, 30});
    std::vector<int> raised;
    dropdown->OnValueChanged().AddListener([&](int value) { raised.push_back(value); });

    dropdown->SetValue(0);
    dropdown->SetValueWithoutNotify(1);
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(testsupport::UiDriver::Text("Root/Language"), "Deutsch");

    ui.Select("Root/Language", 2);
    EXPECT_EQ(raised, std::vector<int>{2});
    EXPECT_EQ(testsupport::UiDriver::Text("Root/Language"), "Русский");
    ui.RunFrames(1);
    EXPECT_FALSE(testsupport::UiDriver::Find("Root/Dropdown List"));  // the list closed

    ui.Select("Root/Language", 2);  // the same option again
    EXPECT_EQ(raised, std::vector<int>{2});

    ui.Click("Root/Language");  // opened, then a click beside the list closes it
    EXPECT_TRUE(dropdown->IsExpanded());
    ui.ClickAt({1000, 600});
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_EQ(dropdown->Value(), 2);
}

// The list opens where all its options lie inside the window, so every one can be chosen:
// below the field (also when it ends exactly at the window's bottom edge), above it when there is
// no room below, and moved up onto the canvas when it fits on neither side. Escape closes it.
TEST_F(UiTest, ADropdownListStaysInTheWindowAndEscapeClosesIt) {
    struct Case {
        float fieldY;
        int options;
        float listTop;
    };
    // The canvas is 720 high; items are as high as the 30-pixel field.
    for (const Case& c :
         {Case{10, 9, 40}, Case{420, 9, 450}, Case{650, 9, 380}, Case{300, 20, 120}, Case{690, 24, 0}}) {
        SCOPED_TRACE(c.fieldY);
        std::vector<std::string> options;
        for (int i = 0; i < c.options; ++i) options.push_back("Option " + std::to_string(i));
        auto dropdown = Widgets::CreateDropdown(canvas, "Choice", options, {10, c.fieldY, 160, 30});
        ui.Click("Root/Choice");
        auto list = testsupport::UiDriver::Find("Root/Dropdown List/List");
        ASSERT_TRUE(list);
        Rect at = list->Transform().WorldRect();
        EXPECT_EQ(at.y, c.listTop);
        EXPECT_EQ(at.height, 30.0f * c.options);
        ui.PressKey(Key::Escape);
        EXPECT_FALSE(dropdown->IsExpanded());
        ui.Select("Root/Choice", c.options - 1);
        ui.Select("Root/Choice", 0);
        EXPECT_EQ(dropdown->Value(), 0);
        Scene::DestroyImmediate(dropdown->GetGameObject());
        ui.RunFrames(1);
    }
}

}  // namespace
