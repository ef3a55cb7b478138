/*
 * Exercises the language tables, the overlay that switches between them and the compression
 * self-test, using real table files in a temporary folder and simulated frames and clicks. The
 * fixture writes an English and a German table and resets the localizer before each test, because
 * tests reach it through a shared Instance(). UI tests run frames, then inspect either the drawn
 * items or the text of a widget.
 */
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/ui/UiFrame.h"
#include "engine/ui/Widgets.h"
#include "launchercore/app/CompressionSelfTest.h"
#include "launchercore/app/LanguageDebugOverlay.h"
#include "launchercore/app/TextTableLocalizer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UiDriver.h"

using namespace engine;
using namespace launchercore;

namespace {

class DebugToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleEnabled(false);
        Resources::SetRoot(temp / "resources");
        testsupport::WriteFile(temp / "resources/debug/texts_en.txt", "[[greeting]] = {{Hello}}\n[[bye]] = {{Goodbye}}\n");
        testsupport::WriteFile(temp / "resources/debug/texts_de.txt", "[[greeting]] = {{Hallo}}\n[[bye]] = {{Tschüss}}\n");
        TextTableLocalizer::ResetForTests();
    }

    testsupport::TempDir temp{"debug-tools"};
    testsupport::UiDriver ui;
    testsupport::TestWorld world;
};

TEST_F(DebugToolsTest, TextTablesLoadByLanguageAndRefuseBadCodes) {
    auto localizer = TextTableLocalizer::Instance();
    EXPECT_EQ(localizer->CurrentLanguage(), "en");  // the default language, at its start
    EXPECT_EQ(localizer->Translate("greeting"), "Hello");
    EXPECT_EQ(localizer->Translate("missing"), "missing");

    // A refused code must leave both the language and its loaded table as they were, so each pass
    // checks the code and a translation.
    for (const char* bad : {"", "EN", "english", "../x", "de\n"}) {
        EXPECT_FALSE(localizer->SetLanguage(bad)) << bad;
        EXPECT_EQ(localizer->CurrentLanguage(), "en");
        EXPECT_EQ(localizer->Translate("greeting"), "Hello");
    }
    EXPECT_TRUE(localizer->SetLanguage("de"));
    EXPECT_EQ(localizer->Translate("bye"), "Tschüss");
    EXPECT_TRUE(localizer->SetLanguage("fr"));  // a valid code without a table: keys as they are
    EXPECT_FALSE(localizer->GetTable());
    EXPECT_EQ(localizer->Translate("greeting"), "greeting");
}

TEST_F(DebugToolsTest, TableTextsThatCannotBeLoaded) {
    struct Case {
        const char* text;
        bool loads;
    };
    // A key needs a value and may occur once, while a value without a key is tolerated and an
    // empty text gives a valid table. The "=" is optional.
    for (const Case& c : {Case{"[[a]] {{1}} [[b]] {{2}}", true}, Case{"[[a]] {{1}} [[b]]", false},
                          Case{"[[a]] {{1}} [[a]] {{2}}", false}, Case{"[[a]] {{1}} {{2}}", true}, Case{"", true}}) {
        EXPECT_EQ(TextTableLocalizer::ParseTable(c.text).has_value(), c.loads) << c.text;
    }
    EXPECT_EQ(TextTableLocalizer::ParseTable("[[x y]]={{ spaced value }}")->at("x y"), " spaced value ");
}

TEST_F(DebugToolsTest, TheOverlaySwitchesLanguagesWhenItsButtonIsClicked) {
    Screen::SetResolution(800, 600);
    GameObject::Create("Debug")->AddComponent<LanguageDebugOverlay>();
    ui.RunFrames(1);
    ui.ClickAt({95, 21});  // the second button, at x 70..120, y 10..32
    EXPECT_EQ(TextTableLocalizer::Instance()->CurrentLanguage(), "de");
    ui.RunFrames(1);
    bool centred = false;
    // Centred on the 800x600 screen: (800 - 100) / 2 = 350 and (600 - 22) / 2 = 289.
    for (const auto& item : UiFrame::LastDrawn().items)
        if (item.isText && item.text.text == "Hallo") centred = item.text.rect == Rect{350, 289, 100, 22};
    EXPECT_TRUE(centred);
    ui.ClickAt({35, 21});
    EXPECT_EQ(TextTableLocalizer::Instance()->CurrentLanguage(), "en");
}

TEST_F(DebugToolsTest, CompressionSelfTestShowsTheSampleTwice) {
    auto text = Widgets::CreateText(Widgets::CreateCanvas("Root")->GetGameObject(), "SelfTest", "", {0, 0, 400, 200});
    text->GetGameObject()->AddComponent<CompressionSelfTest>();
    ui.RunFrames(1);
    std::string sample;
    // The expected sample is the constant repeated five times.
    for (int i = 0; i < 5; ++i) sample += CompressionSelfTest::Sample;
    const std::string& shown = text->GetText();
    auto first = shown.find(sample);
    // Stops here on a miss, since npos + sample.size() would wrap round to a small offset in the
    // next search.
    ASSERT_NE(first, std::string::npos) << shown;
    // Searching from the end of the first match keeps an overlapping repeat from counting as the
    // second copy.
    EXPECT_NE(shown.find(sample, first + sample.size()), std::string::npos) << shown;
    // Bytes 78 DA encode to "eN", whereas zlib's default level starts 78 9C, which gives "eJ".
    EXPECT_NE(shown.find("Base64: eN"), std::string::npos) << shown;  // zlib, best compression
}

}  // namespace
