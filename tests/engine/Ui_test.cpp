/*
 * Builds real widgets on a canvas and operates them as a user would, with clicks, keys and typed
 * text. The driver finds widgets by their hierarchy path, such as "Root/Button", queues input and
 * runs frames that handle it. Results are read from the widgets, from the events they raise and
 * from what was last drawn. Most positions are in canvas units, which equal pixels on the
 * fixture's canvas; one test uses a scaled canvas to tell the two apart. Further tests cover
 * colour fades, immediate-mode controls, skipped drawing and the scene services that widgets use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/player/Player.h"
#include "engine/ui/Clipboard.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GUI.h"
#include "engine/ui/UiFrame.h"
#include "engine/ui/Widgets.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UiDriver.h"

using namespace engine;

namespace {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window size is fixed before the canvas is made, because the tests use absolute
        // positions.
        Screen::SetResolution(1280, 720);
        canvas = Widgets::CreateCanvas("Root")->GetGameObject();
    }

    // Each frame the driver runs lasts 0.1 s, which the fade test counts on.
    testsupport::UiDriver ui{0.1f};
    Ref<GameObject> canvas;
    testsupport::TestWorld world;
};

// Colours are results of multiplying and fading, so they are compared by channel with a small
// tolerance instead of exactly.
bool Near(Color a, Color b) {
    return std::abs(a.r - b.r) < 1e-4 && std::abs(a.g - b.g) < 1e-4 && std::abs(a.b - b.b) < 1e-4 && std::abs(a.a - b.a) < 1e-4;
}

TEST_F(UiTest, RectTransformsResolveAnchorsOffsetsPivotAndScale) {
    auto panel = Widgets::CreatePanel(canvas, "Panel", {100, 50, 400, 200});
    struct Case {
        const char* what;
        Vector2 anchorMin, anchorMax, offsetMin, offsetMax, pivot;
        Vector3 scale;
        Rect expected;
    };
    // With the parent at {100, 50, 400, 200}, the margins give x = 100 + 10, y = 50 + 20, width =
    // 400 - 10 - 30 = 360 and height = 200 - 20 - 40 = 140. Scaling keeps the pivot in place: half
    // width around the centre at x = 300 runs from 200 to 400, and scale 0 shrinks the rect to the
    // pivot itself, here (100, 150).
    const Case cases[] = {
        {"fills the parent", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {1, 1, 1}, {100, 50, 400, 200}},
        {"margins", {0, 0}, {1, 1}, {10, 20}, {-30, -40}, {0.5f, 0.5f}, {1, 1, 1}, {110, 70, 360, 140}},
        {"right half", {0.5f, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {1, 1, 1}, {300, 50, 200, 200}},
        {"half width from the left edge", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0.5f}, {0.5f, 1, 1}, {100, 50, 200, 200}},
        {"half width around the centre", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {0.5f, 1, 1}, {200, 50, 200, 200}},
        {"scale 0 hides", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0.5f}, {0, 0, 1}, {100, 150, 0, 0}},
    };
    for (const auto& c : cases) {
        auto child = GameObject::Create("Child", panel);
        child->Transform().SetAnchors(c.anchorMin, c.anchorMax);
        child->Transform().SetOffsets(c.offsetMin, c.offsetMax);
        child->Transform().SetPivot(c.pivot);
        child->Transform().SetLocalScale(c.scale);
        EXPECT_EQ(child->Transform().WorldRect(), c.expected) << c.what;
        // A grandchild lies inside its scaled parent.
        auto inner = GameObject::Create("Inner", child);
        EXPECT_EQ(inner->Transform().WorldRect(), c.expected) << c.what;
        Scene::DestroyImmediate(child);
    }
}

TEST_F(UiTest, CanvasScalesToTheWindowAndClicksLandInCanvasUnits) {
    // Removes the fixture's canvas so that only the scaled one can take the clicks.
    Scene::DestroyAll();
    Screen::SetResolution(1920, 1440);
    // The window is twice the reference size in both directions, 1920 / 960 and 1440 / 720, so the
    // factor is 2.
    auto scaled = Widgets::CreateCanvas("Scaled", {960, 720});
    EXPECT_FLOAT_EQ(scaled->ScaleFactor(), 2);
    int clicks = 0;
    auto button = Widgets::CreateButton(scaled->GetGameObject(), "Button", "Go", {100, 100, 100, 40});
    button->OnClick().AddListener([&] { ++clicks; });
    // At factor 2 the button covers pixels 200 to 400 across and 200 to 280 down, so the pixel
    // (150, 120) misses it.
    EXPECT_FALSE(ui.ClickAt({150, 120}).reached);  // canvas units taken as pixels: outside
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(ui.Click("Scaled/Button").handlerPath, "Scaled/Button");
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, AnOverlayThatBlocksRaycastsTakesTheClick) {
    int clicks = 0;
    auto button = Widgets::CreateButton(canvas, "Button", "Sign in", {100, 100, 200, 40});
    button->OnClick().AddListener([&] { ++clicks; });
    // Created after the button, so it lies on top and covers the whole canvas.
    auto overlay = Widgets::CreateImage(canvas, "Overlay", {0, 0, 1280, 720}, {0, 0, 0, 0.5f});
    auto group = overlay->GetGameObject()->AddComponent<CanvasGroup>();

    // The driver aims at the button, but the result names what was actually hit.
    auto hit = ui.Click("Root/Button");
    EXPECT_EQ(hit.hitPath, "Root/Overlay");
    EXPECT_FALSE(hit.reached);
    EXPECT_EQ(clicks, 0);

    group->SetBlocksRaycasts(false);  // the busy overlay switched off lets clicks through
    group->SetAlpha(0);
    EXPECT_TRUE(ui.Click("Root/Button").reached);
    EXPECT_EQ(clicks, 1);
    // An alpha of 0 in the group counts as not visible, although the overlay object is still
    // active.
    EXPECT_FALSE(testsupport::UiDriver::IsVisible("Root/Overlay"));
}

TEST_F(UiTest, ANonInteractableGroupDisablesItsButtons) {
    auto form = Widgets::CreatePanel(canvas, "Form", {0, 0, 600, 400});
    auto group = form->AddComponent<CanvasGroup>();
    int clicks = 0;
    auto button = Widgets::CreateButton(form, "Button", "Sign in", {100, 100, 200, 40});
    button->OnClick().AddListener([&] { ++clicks; });
    // The group's setting reaches the button below it, although the button's own state is never
    // touched.
    group->SetInteractable(false);
    ui.RunFrames(1);

    // "Reached" means the pointer arrived at the button, not that the button acted on it, hence
    // the separate click count.
    EXPECT_TRUE(ui.Click("Root/Form/Button").reached);  // hit, but disabled
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(testsupport::UiDriver::IsInteractable("Root/Form/Button"));
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Disabled);
    // The drawn colour is the button's own colour multiplied by the colour for its current state.
    EXPECT_TRUE(Near(ui.Tint("Root/Form/Button"), Color::Rgb(0x2A2E38) * button->Colors().disabledColor));

    group->SetInteractable(true);
    ui.Click("Root/Form/Button");
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, TogglesInAGroupSwitchAsAPairOffBeforeOn) {
    auto group = canvas->AddComponent<ToggleGroup>();
    std::vector<std::string> events;
    auto first = Widgets::CreateToggle(canvas, "First", "Edition A", {0, 0, 200, 30});
    auto second = Widgets::CreateToggle(canvas, "Second", "Edition B", {0, 40, 200, 30});
    // Switched on before the listeners are added, so that the list holds only what the later
    // switch causes.
    first->SetIsOnWithoutNotify(true);
    first->SetGroup(group);
    second->SetGroup(group);
    first->OnValueChanged().AddListener([&](bool on) { events.push_back(std::string("first ") + (on ? "on" : "off")); });
    second->OnValueChanged().AddListener([&](bool on) { events.push_back(std::string("second ") + (on ? "on" : "off")); });

    // Turning the second on makes the group turn the first off, and the "off" event comes first.
    // Listeners are thus never told of two toggles being on in a row.
    ui.SetToggle("Root/Second", true);
    EXPECT_EQ(events, (std::vector<std::string>{"first off", "second on"}));
    EXPECT_FALSE(first->IsOn());
    EXPECT_EQ(ui.Tint("Root/First/Background/Checkmark").a, 0);
    EXPECT_EQ(ui.Tint("Root/Second/Background/Checkmark").a, 1);

    events.clear();
    // Without the group this click would switch the toggle off.
    ui.Click("Root/Second");  // the one that is on stays on
    EXPECT_TRUE(second->IsOn());
    EXPECT_TRUE(events.empty());
}

TEST_F(UiTest, ADropdownRaisesItsEventOnlyWhenTheValueChanges) {
    auto dropdown = Widgets::CreateDropdown(canvas, "Language", {"English", "Deutsch", "Русский"}, {10, 10, 160, 30});
    std::vector<int> raised;
    dropdown->OnValueChanged().AddListener([&](int value) { raised.push_back(value); });

    // The value is already 0, so nothing is raised. The next call does change the value and the
    // shown text, but silently.
    dropdown->SetValue(0);
    dropdown->SetValueWithoutNotify(1);
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(testsupport::UiDriver::Text("Root/Language"), "Deutsch");

    ui.Select("Root/Language", 2);
    EXPECT_EQ(raised, std::vector<int>{2});
    EXPECT_EQ(testsupport::UiDriver::Text("Root/Language"), "Русский");
    // The list object is gone only after a further frame.
    ui.RunFrames(1);
    EXPECT_FALSE(testsupport::UiDriver::Find("Root/Dropdown List"));  // the list closed

    // Choosing the current option through the list is no change either, so the event count stays
    // at one.
    ui.Select("Root/Language", 2);  // the same option again
    EXPECT_EQ(raised, std::vector<int>{2});

    ui.Click("Root/Language");  // opened, then a click beside the list closes it
    EXPECT_TRUE(dropdown->IsExpanded());
    ui.ClickAt({1000, 600});
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_EQ(dropdown->Value(), 2);
}

// The list opens where all its options lie inside the window, so every one can be chosen:
// below the field, above it when there is no room below, and moved up onto the canvas when it
// fits on neither side. Escape closes it.
TEST_F(UiTest, ADropdownListStaysInTheWindowAndEscapeClosesIt) {
    // Expected tops follow from the heights. Nine options are 270 high: below a field at 10 they
    // start at 40, but below one at 650 they would end at 950, so they go above, at 650 - 270 =
    // 380. Twenty options, 600 high, fit on neither side of 300 and move up to 720 - 600 = 120.
    // Twenty-four fill the canvas exactly and start at 0.
    struct Case {
        float fieldY;
        int options;
        float listTop;
    };
    // The canvas is 720 high; items are as high as the 30-pixel field.
    for (const Case& c : {Case{10, 9, 40}, Case{650, 9, 380}, Case{300, 20, 120}, Case{690, 24, 0}}) {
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
        // Choosing the last and then the first option shows that both ends of the list can be
        // reached by a click.
        ui.Select("Root/Choice", c.options - 1);
        ui.Select("Root/Choice", 0);
        EXPECT_EQ(dropdown->Value(), 0);
        // The next case reuses the same name, so the old dropdown has to go for the path to find
        // the new one.
        Scene::DestroyImmediate(dropdown->GetGameObject());
        ui.RunFrames(1);
    }
}

// A field's text scrolls so the caret stays in view and is clipped to the field: a long
// e-mail runs neither past the field nor out of sight of the caret. Without focus it ends in an
// ellipsis.
TEST_F(UiTest, AnInputFieldScrollsToItsCaretAndClipsItsText) {
    Widgets::CreateInputField(canvas, "Email", "e-mail", {10, 10, 200, 30});
    const std::string email = "a.very.long.name.of.somebody@an-equally-long-domain.example.com";
    ui.Type("Root/Email", email);
    // Finds the field's draw item by its full text, which the item keeps even when its glyphs are
    // cut short by an ellipsis. The item is returned as a copy, so it does not depend on the next
    // drawn frame.
    auto shown = [&] {
        for (const auto& item : UiFrame::LastDrawn().items)
            if (item.isText && item.text.text == email) return item;
        ADD_FAILURE() << "the field's text is not drawn";
        return DrawItem{};
    };
    auto inside = [](Rect r, Rect clip) { return r.x >= clip.x && r.XMax() <= clip.XMax() && r.y >= clip.y && r.YMax() <= clip.YMax(); };

    // Typing leaves the caret at the end of the text, so the view has scrolled and the first glyph
    // lies left of the box.
    DrawItem item = shown();
    const Rect box{18, 10, 184, 30};  // the field less its 8-pixel margins
    EXPECT_EQ(item.clip, box);
    ASSERT_TRUE(item.text.caret);
    EXPECT_TRUE(inside(*item.text.caret, box));
    EXPECT_LT(item.text.glyphs.front().x, box.x) << "the start scrolled out";
    // A glyph's right edge is its x plus its advance; the last one must end inside the box.
    EXPECT_LE(item.text.glyphs.back().x + item.text.glyphs.back().advance, box.XMax());

    // Going to the start scrolls the view all the way back, so caret and first glyph meet at the
    // left edge.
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
    // One mask character stands for each code point, not each byte: the text has six characters
    // but takes seven bytes in UTF-8.
    EXPECT_EQ(testsupport::UiDriver::Text("Root/Password/Text"), "••••••");
    // The placeholder is switched off while the field has text.
    EXPECT_FALSE(testsupport::UiDriver::Find("Root/Password/Placeholder")->GetComponent<Graphic>()->IsEnabled());

    // A known value makes any copy visible. The keys below are select all, copy and cut; cutting
    // must leave the field's text alone too.
    Clipboard::SetText("unchanged");
    ui.PressKey(Key::A, false, true);
    ui.PressKey(Key::C, false, true);
    ui.PressKey(Key::X, false, true);
    EXPECT_EQ(Clipboard::GetText(), "unchanged");
    EXPECT_EQ(field->GetText(), "sécret");

    // Masking affects only the display, so another content type brings the same text back into
    // view.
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
    // Removes a whole letter, which takes two bytes here.
    ui.PressKey(Key::Backspace);
    EXPECT_EQ(field->GetText(), "Приве");
    // From the start, two steps right with shift held select the first two letters. After copying,
    // End drops the selection, so the paste adds to the text instead of replacing part of it.
    ui.PressKey(Key::Home);
    ui.PressKey(Key::Right, true);
    ui.PressKey(Key::Right, true);
    EXPECT_EQ(field->SelectedText(), "Пр");
    ui.PressKey(Key::C, false, true);
    ui.PressKey(Key::End);
    ui.PressKey(Key::V, false, true);
    EXPECT_EQ(field->GetText(), "ПривеПр");
    // With everything selected, the typed text replaces the old content instead of following it.
    ui.PressKey(Key::A, false, true);
    ui.Type("Root/Email", "a\n\tb");  // one line: control characters are dropped
    EXPECT_EQ(field->GetText(), "ab");
    field->SetCharacterLimit(3);
    ui.PressKey(Key::A, false, true);
    // Only the first three characters fit the limit. The last change event carries the text as
    // shortened, not as typed.
    ui.Type("Root/Email", "cdef");
    EXPECT_EQ(field->GetText(), "cde");
    EXPECT_EQ(changes.back(), "cde");
}

TEST_F(UiTest, TabMovesFocusBetweenFields) {
    Widgets::CreateInputField(canvas, "Email", "e-mail", {10, 10, 200, 30});
    auto password = Widgets::CreateInputField(canvas, "Password", "password", {10, 50, 200, 30});
    ui.Type("Root/Email", "me@example.com");
    ui.PressKey(Key::Tab);
    EXPECT_EQ(EventSystem::CurrentSelected(), testsupport::UiDriver::Find("Root/Password"));
    // Queued text goes to whichever field has the focus, so no click is needed after Tab.
    EventSystem::QueueText("pw");
    ui.RunFrames(1);
    EXPECT_EQ(password->GetText(), "pw");
    ui.PressKey(Key::Tab, true);
    EXPECT_EQ(EventSystem::CurrentSelected(), testsupport::UiDriver::Find("Root/Email"));
    ui.PressKey(Key::Tab, true);  // wraps round
    EXPECT_EQ(EventSystem::CurrentSelected(), testsupport::UiDriver::Find("Root/Password"));
}

TEST_F(UiTest, ACrossFadeReachesItsColourAfterItsDurationWhateverTheTimeScale) {
    auto image = Widgets::CreateImage(canvas, "Image", {0, 0, 10, 10});
    auto scaled = Widgets::CreateImage(canvas, "Scaled", {0, 0, 10, 10});
    // A scale of 0 stops scaled time altogether, which separates the two fades below: the third
    // argument chooses unscaled time, the fourth includes alpha.
    Time::SetTimeScale(0);
    image->CrossFadeColor({1, 0, 0, 0.5f}, 0.5f, true, true);
    scaled->CrossFadeColor({1, 0, 0, 0.5f}, 0.5f, false, true);
    ui.RunFrames(3);  // 0.3 s
    EXPECT_TRUE(image->IsFading());
    EXPECT_GT(image->CrossFadeColorNow().g, 0.0f);
    EXPECT_LT(image->CrossFadeColorNow().g, 1.0f);
    // Five frames of 0.1 s make up the full 0.5 s.
    ui.RunFrames(2);
    EXPECT_TRUE(Near(image->CrossFadeColorNow(), {1, 0, 0, 0.5f}));
    EXPECT_TRUE(Near(scaled->CrossFadeColorNow(), {1, 1, 1, 1}));  // scaled time stood still

    // A duration of 0 applies the colour at once, without a frame. Alpha keeps the 0.5 from the
    // earlier fade.
    image->CrossFadeColor({0, 0, 1, 0}, 0, true, false);  // alpha not included
    EXPECT_TRUE(Near(image->CrossFadeColorNow(), {0, 0, 1, 0.5f}));
}

TEST_F(UiTest, ButtonStatesFollowThePointer) {
    auto button = Widgets::CreateButton(canvas, "Button", "Go", {100, 100, 200, 40});
    ColorBlock colors;
    colors.normalColor = {1, 1, 1, 1};
    colors.highlightedColor = {0, 1, 0, 1};
    colors.pressedColor = {1, 0, 0, 1};
    // Without a fade, the tint has its full state colour in the very next frame.
    colors.fadeDuration = 0;
    button->SetColors(colors);
    Color base = Color::Rgb(0x2A2E38);
    EventSystem::QueuePointerMove({200, 120});
    ui.RunFrames(1);
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Highlighted);
    EXPECT_TRUE(Near(ui.Tint("Root/Button"), base * colors.highlightedColor));
    EventSystem::QueuePointerDown({200, 120});
    ui.RunFrames(1);
    EXPECT_TRUE(Near(ui.Tint("Root/Button"), base * colors.pressedColor));
    // Release and move are handled in one frame. The press also selected the button, so once the
    // pointer has left it shows Selected, not Normal.
    EventSystem::QueuePointerUp({200, 120});
    EventSystem::QueuePointerMove({900, 600});
    ui.RunFrames(1);
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Selected);
}

class GuiProbe : public Component {
public:
    int clicks = 0;

protected:
    void OnGUI() override {
        // The call both draws the button and tells whether it was clicked, so a click is counted
        // within OnGUI itself.
        if (GUI::Button({10, 10, 50, 22}, "en")) ++clicks;
        GUI::Label({100, 100, 100, 22}, "label");
    }
};

TEST_F(UiTest, ImmediateModeButtonsTakeClicksFromTheSameInput) {
    auto probe = canvas->AddComponent<GuiProbe>();
    ui.RunFrames(1);
    // This is the button's centre. Its right edge lies at 10 + 50 = 60, so the later click at 65
    // misses.
    ui.ClickAt({35, 21});
    EXPECT_EQ(probe->clicks, 1);
    ui.ClickAt({65, 21});  // beside it
    ui.RunFrames(1);
    EXPECT_EQ(probe->clicks, 1);
}

TEST_F(UiTest, OnlyFramesThatChangeSomethingAreDrawn) {
    auto text = Widgets::CreateText(canvas, "Status", "Checking", {0, 0, 200, 20});
    // Lets the new widgets settle first, so that the count taken next belongs to an unchanging
    // picture.
    ui.RunFrames(2);
    uint64_t drawn = Player::DrawnFrameCount();
    ui.RunFrames(5);
    EXPECT_EQ(Player::DrawnFrameCount(), drawn);
    // Each visible change costs exactly one drawn frame, be it a new text or a hidden object.
    text->SetText("Ready");
    ui.RunFrames(1);
    EXPECT_EQ(Player::DrawnFrameCount(), drawn + 1);
    text->GetGameObject()->SetActive(false);
    ui.RunFrames(1);
    EXPECT_EQ(Player::DrawnFrameCount(), drawn + 2);
}

// Scene services the toolkit relies on.
class ParentWatcher : public Component {
public:
    int moves = 0;

protected:
    void OnTransformParentChanged() override { ++moves; }
};

TEST_F(UiTest, SceneServicesForWidgets) {
    auto a = GameObject::Create("A", canvas);
    auto b = GameObject::Create("B", a);
    auto watcher = b->AddComponent<ParentWatcher>();
    // The search goes upwards and takes the nearest canvas, so this one hides the fixture's canvas
    // from the watcher.
    auto nested = a->AddComponent<Canvas>();
    EXPECT_EQ(watcher->GetComponentInParent<Canvas>(), nested);
    // With this object off, the search passes over its canvas and finds the outer one, unless
    // inactive objects are asked for.
    a->SetActive(false);
    EXPECT_EQ(watcher->GetComponentInParent<Canvas>(), canvas->GetComponent<Canvas>());
    EXPECT_EQ(watcher->GetComponentInParent<Canvas>(true), nested);
    EXPECT_EQ(Scene::FindObjectsByType<ParentWatcher>().size(), 0u);
    EXPECT_EQ(Scene::FindObjectsIncludingInactive<ParentWatcher>().size(), 1u);
    a->SetActive(true);

    a->SetParent(nullptr);  // the message reaches the children
    EXPECT_EQ(watcher->moves, 1);

    // Adding a component does not start it; that waits for the next frame.
    EXPECT_FALSE(watcher->HasStarted());
    ui.RunFrames(1);
    EXPECT_TRUE(watcher->HasStarted());
    // Takes effect without a frame, unlike Destroy.
    Scene::DestroyImmediate(watcher);
    EXPECT_FALSE(watcher);
    // The path begins at the root, which is "A" since it left the canvas.
    EXPECT_EQ(b->Path(), "A/B");
}

}  // namespace
