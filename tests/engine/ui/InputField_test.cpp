/*
 * Types into input fields through the UI driver and checks both the stored text and what the last
 * frame drew. Keys and text act on the focused field, so each test starts with a Type call that
 * names its field, and the key presses after it depend on the caret and selection left by the step
 * before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Clipboard.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiFrame.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;

namespace {

// A field's text scrolls so the caret stays in view and is clipped to the field: a long
// e-mail runs neither past the field nor out of sight of the caret. Without focus it ends in an
// ellipsis.
TEST_F(UiTest, AnInputFieldScrollsToItsCaretAndClipsItsText) {
    Widgets::CreateInputField(canvas, "Email", "e-mail", {10, 10, 200, 30});
    const std::string email = "a.very.long.name.of.somebody@an-equally-long-domain.example.com";
    ui.Type("Root/Email", email);
    // Searches the last drawn frame for the complete e-mail. The item keeps the whole string even
    // when its glyphs end in an ellipsis, so the search works with and without focus. It returns a
    // copy, which has to be fetched again after each frame.
    auto shown = [&] {
        for (const auto& item : UiFrame::LastDrawn().items)
            if (item.isText && item.text.text == email) return item;
        ADD_FAILURE() << "the field's text is not drawn";
        return DrawItem{};
    };
    auto inside = [](Rect r, Rect clip) { return r.x >= clip.x && r.XMax() <= clip.XMax() && r.y >= clip.y && r.YMax() <= clip.YMax(); };

    DrawItem item = shown();
    // The field starts at 10 and is 200 wide, so the box starts at 10 + 8 = 18, is 200 - 16 = 184
    // wide and ends at 202.
    const Rect box{18, 10, 184, 30};  // the field less its 8-pixel margins
    EXPECT_EQ(item.clip, box);
    ASSERT_TRUE(item.text.caret);
    EXPECT_TRUE(inside(*item.text.caret, box));
    EXPECT_LT(item.text.glyphs.front().x, box.x) << "the start scrolled out";
    EXPECT_LE(item.text.glyphs.back().x + item.text.glyphs.back().advance, box.XMax());

    ui.PressKey(Key::Home);
    item = shown();
    ASSERT_TRUE(item.text.caret);
    EXPECT_EQ(item.text.caret->x, box.x);
    EXPECT_EQ(item.text.glyphs.front().x, box.x);

    ui.PressKey(Key::Right);  // a step right keeps the view where it is
    EXPECT_EQ(shown().text.glyphs.front().x, box.x);
    EventSystem::SetSelected({});  // without focus the text shows from its start and ends in an ellipsis
    ui.RunFrames(1);
    item = shown();
    EXPECT_FALSE(item.text.caret);
    EXPECT_EQ(item.text.glyphs.front().x, box.x);
    EXPECT_EQ(item.text.glyphs.back().codePoint, TextLayout::Ellipsis);
    EXPECT_LE(item.text.glyphs.back().x + item.text.glyphs.back().advance, box.XMax());
}

TEST_F(UiTest, APasswordFieldShowsMasksKeepsItsTextAndNeverCopiesIt) {
    auto field = Widgets::CreateInputField(canvas, "Password", "password", {10, 10, 200, 30});
    field->SetContentType(InputField::ContentType::Password);
    std::vector<std::string> submitted;
    field->OnSubmit().AddListener([&](const std::string& text) { submitted.push_back(text); });

    ui.Type("Root/Password", "sécret");
    EXPECT_EQ(field->GetText(), "sécret");
    // One mask per code point: é takes two bytes in UTF-8, so the text has seven bytes but shows
    // six masks.
    EXPECT_EQ(testsupport::UiDriver::Text("Root/Password/Text"), "••••••");
    EXPECT_FALSE(testsupport::UiDriver::Find("Root/Password/Placeholder")->GetComponent<Graphic>()->IsEnabled());

    // A known value makes a copy or a cut visible. Everything is selected first, so that both keys
    // have something they could take.
    Clipboard::SetText("unchanged");
    ui.PressKey(Key::A, false, true);
    ui.PressKey(Key::C, false, true);
    ui.PressKey(Key::X, false, true);
    EXPECT_EQ(Clipboard::GetText(), "unchanged");
    EXPECT_EQ(field->GetText(), "sécret");

    field->SetContentType(InputField::ContentType::Standard);  // the mask toggle switched off
    EXPECT_EQ(testsupport::UiDriver::Text("Root/Password/Text"), "sécret");
    ui.PressKey(Key::Enter);
    EXPECT_EQ(submitted, std::vector<std::string>{"sécret"});
}

TEST_F(UiTest, AnInputFieldEditsByCodePoint) {
    auto field = Widgets::CreateInputField(canvas, "Email", "e-mail", {10, 10, 200, 30});
    std::vector<std::string> changes;
    field->OnValueChanged().AddListener([&](const std::string& text) { changes.push_back(text); });
    ui.Type("Root/Email", "Привет");
    // Removes the whole last letter, which is two bytes in UTF-8; removing one byte would leave
    // broken text.
    ui.PressKey(Key::Backspace);
    EXPECT_EQ(field->GetText(), "Приве");
    ui.PressKey(Key::Home);
    ui.PressKey(Key::Right, true);
    ui.PressKey(Key::Right, true);
    EXPECT_EQ(field->SelectedText(), "Пр");
    ui.PressKey(Key::C, false, true);
    // End drops the selection, so the paste appends "Пр" instead of replacing it.
    ui.PressKey(Key::End);
    ui.PressKey(Key::V, false, true);
    EXPECT_EQ(field->GetText(), "ПривеПр");
    ui.PressKey(Key::A, false, true);
    ui.Type("Root/Email", "a\n\tb");  // one line: control characters are dropped
    EXPECT_EQ(field->GetText(), "ab");
    field->SetCharacterLimit(3);
    // The selected "ab" makes way before the limit is applied: all three places are free, and
    // "cdef" is cut to "cde".
    ui.PressKey(Key::A, false, true);
    ui.Type("Root/Email", "cdef");
    EXPECT_EQ(field->GetText(), "cde");
    EXPECT_EQ(changes.back(), "cde");
}

}  // namespace
