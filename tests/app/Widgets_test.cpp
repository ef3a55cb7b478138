/*
 * Exercises the launcher's small interface components on engine objects: a test builds the widget
 * in code, drives it by direct calls, simulated pointer input or a single frame, and then reads
 * back scale, text, colour, window size or the opened address. Settings are assigned right after a
 * component is added, before the frame in which it acts. Language, preferences file, resource
 * root, screen and URL opener are set through static or singleton calls, so a test sets those it
 * relies on itself. Widgets are looked up by path from the canvas, which is why loops destroy
 * theirs before building the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Widgets.h"
#include "launchercore/app/OpenUrlButton.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/app/TintedButton.h"
#include "launchercore/app/VersionLabel.h"
#include "launchercore/app/WindowSizer.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UiDriver.h"

using namespace engine;
using namespace launchercore;
namespace fs = std::filesystem;

namespace {

class WidgetsTest : public ::testing::Test {
protected:
    // The fixture's members, the test world among them, are constructed before this runs, so the
    // canvas is created in a world that already exists. Its name starts the paths used below, as
    // in "Root/Bar/Label".
    void SetUp() override {
        Debug::SetConsoleEnabled(false);
        canvas = Widgets::CreateCanvas("Root")->GetGameObject();
    }

    // A bar with a fill whose pivot lies on its left edge, and a label.
    Ref<ProgressBar> MakeBar(bool withLabel = true) {
        auto object = Widgets::CreatePanel(canvas, "Bar", {0, 0, 200, 10});
        auto fill = Widgets::CreateImage(object, "Fill", {0, 0, 200, 10})->GetGameObject();
        fill->Transform().SetPivot({0, 0.5f});
        auto bar = object->AddComponent<ProgressBar>();
        bar->SetFill(fill);
        if (withLabel) bar->SetLabel(Widgets::CreateText(object, "Label", "", {0, 0, 200, 10}));
        return bar;
    }

    testsupport::UiDriver ui;
    Ref<GameObject> canvas;
    testsupport::TestWorld world;
};

TEST_F(WidgetsTest, ProgressBarFillsAndShowsPercent) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value, maximum, base;
        Vector3 fill;
        const char* label;
    };
    // The fill's x is value / maximum + base, held within 0 to 1, while the label shows the
    // unclamped percent without the base: -5 of 10 gives a fill of 0 but "-50%". The percent is
    // cut, not rounded, so 0.999 shows "99%". In the last case both inputs are finite, but 3e38 /
    // 1e-30 overflows a float to infinity.
    const Case cases[] = {
        {50, 0, 0, {0, 0, 1}, ""},          // maximum 0 hides the fill and empties the label
        {150, 100, 0, {1, 1, 1}, "150%"},   // over full: the fill stops at 1, the label does not
        {0, 1, 0.25f, {0.25f, 1, 1}, "0%"}, // the base shows in the fill, not in the label
        {0.999f, 1, 0, {0.999f, 1, 1}, "99%"},
        {0.42f, 1, 0, {0.42f, 1, 1}, "42%"},
        {-5, 10, 0, {0, 1, 1}, "-50%"},
        {nan, 1, 0, {0, 1, 1}, ""},         // no undefined conversion of a non-finite percent
        {inf, 1, 0, {1, 1, 1}, ""},
        {3e38f, 1e-30f, 0, {1, 1, 1}, ""},
    };
    // The launcher's texts: English writes a percent without a space.
    testsupport::TempDir temp("progress-bar");
    PlayerPrefs::SetFile(temp / "prefs.json");
    Resources::SetRoot(fs::path(LAUNCHER_SOURCE_DIR) / "resources");
    LocalizationManager::Instance().Load("en");
    for (const auto& c : cases) {
        auto bar = MakeBar();
        bar->Value = c.value, bar->Maximum = c.maximum, bar->Base = c.base;
        bar->Refresh();
        bar->ShowPercent();
        EXPECT_EQ(bar->Fill()->Transform().LocalScale(), c.fill) << c.value << "/" << c.maximum;
        EXPECT_EQ(testsupport::UiDriver::Text("Root/Bar/Label"), c.label) << c.value << "/" << c.maximum;
        // The next bar gets the same name, so this one must go first or the path could find the
        // old label.
        Scene::DestroyImmediate(bar->GetGameObject());
    }
}

TEST_F(WidgetsTest, ProgressBarStepResetAndMissingParts) {
    auto bar = MakeBar();
    bar->Maximum = 1;
    // Step refreshes the fill itself. Two steps of 0.1 against a maximum of 1 give a scale of 0.2,
    // and 0.2 of the 200 wide fill is 40.
    bar->Step();
    bar->Step();
    EXPECT_FLOAT_EQ(ui.FillScale("Root/Bar"), 0.2f);
    EXPECT_FLOAT_EQ(bar->GetGameObject()->Transform().WorldRect().width, 200);
    EXPECT_FLOAT_EQ(bar->Fill()->Transform().WorldRect().width, 40);  // the fill grows from the left
    EXPECT_FLOAT_EQ(bar->Fill()->Transform().WorldRect().x, 0);

    // Both values differ from what ResetValues restores, so the checks can't pass on leftovers;
    // the fill still shows 0.2 from the two steps.
    bar->Value = 5, bar->Maximum = 0;
    bar->ResetValues();  // the fill is not touched
    EXPECT_EQ(bar->Value, 0);
    EXPECT_EQ(bar->Maximum, 1);
    EXPECT_FLOAT_EQ(bar->StepSize, 0.1f);
    EXPECT_FLOAT_EQ(ui.FillScale("Root/Bar"), 0.2f);
    bar->Maximum = 0;
    bar->Refresh();
    // Unlike ResetValues, Reset also redraws: the refresh at maximum 0 had set the fill's y scale
    // to 0, and it returns to 1 with x at 0.
    bar->Reset();
    EXPECT_EQ(bar->Fill()->Transform().LocalScale(), (Vector3{0, 1, 1}));

    // A bar hidden by a zero maximum (a progress record not begun yet) shows again.
    auto shown = MakeBar();
    shown->Maximum = 0;
    shown->Refresh();
    shown->Maximum = 100, shown->Value = 36;
    shown->Refresh();
    // Read through the component, not by path, because the first bar is still alive under the same
    // name.
    EXPECT_EQ(shown->Fill()->Transform().LocalScale(), (Vector3{0.36f, 1, 1}));
    Scene::DestroyImmediate(shown->GetGameObject());

    auto unlabelled = MakeBar(false);
    unlabelled->SetText("ignored");
    unlabelled->ShowPercent();  // tolerated
    // A missing label is tolerated, but a missing fill makes Refresh throw.
    unlabelled->SetFill(nullptr);
    EXPECT_THROW(unlabelled->Refresh(), InvalidOperationError);
}

TEST_F(WidgetsTest, TintedButtonTintsItsTargetWithTheStateColour) {
    struct Case {
        Selectable::Transition mode;
        Color expected;  // for the highlighted state
    };
    // The expected tint is the state colour times the multiplier, alpha included: highlighted {1,
    // 0, 0, 0.5} becomes {2, 0, 0, 1}, and normal {0.5, 0.5, 0.5, 1} becomes {1, 1, 1, 2}. Outside
    // ColorTint mode the label keeps the normal tint even when highlighted.
    ColorBlock colors;
    colors.normalColor = {0.5f, 0.5f, 0.5f, 1};
    colors.highlightedColor = {1, 0, 0, 0.5f};
    colors.colorMultiplier = 2;
    // Without a fade the final colour is reached within the one frame that is run.
    colors.fadeDuration = 0;
    for (const Case& c : {Case{Selectable::Transition::ColorTint, {2, 0, 0, 1}},
                          Case{Selectable::Transition::SpriteSwap, {1, 1, 1, 2}}}) {
        auto object = Widgets::CreatePanel(canvas, "Install", {100, 100, 120, 40});
        object->AddComponent<Image>();
        auto label = Widgets::CreateText(object, "Label", "Install", {0, 0, 120, 40});
        auto button = object->AddComponent<TintedButton>();
        button->TintTarget = label;
        button->SetTransition(c.mode);
        button->SetColors(colors);
        // The centre of the 120 by 40 panel placed at (100, 100); the later move to (900, 600)
        // lies outside it.
        EventSystem::QueuePointerMove({160, 120});
        ui.RunFrames(1);
        EXPECT_EQ(label->CrossFadeColorNow(), c.expected) << static_cast<int>(c.mode);
        EventSystem::QueuePointerMove({900, 600});
        ui.RunFrames(1);
        EXPECT_EQ(label->CrossFadeColorNow(), (Color{1, 1, 1, 2})) << static_cast<int>(c.mode);
        Scene::DestroyImmediate(object);
    }
}

TEST_F(WidgetsTest, WindowSizerUsesHalfTheScreenWidth) {
    struct Case {
        int screenWidth;
        float ratio;
        int width, height;
    };
    // The height is the width divided by the ratio: 1920 / 2 = 960, and 960 / (4/3) = 720. A zero
    // screen width or ratio leaves the window at the 800 by 600 set beforehand.
    for (const Case& c : {Case{1920, 4.0f / 3.0f, 960, 720}, Case{2560, 16.0f / 9.0f, 1280, 720},
                          Case{0, 4.0f / 3.0f, 800, 600}, Case{1920, 0, 800, 600}}) {
        Screen::SetCurrentResolution({c.screenWidth, 1080, 60});
        Screen::SetResolution(800, 600);
        auto sizer = GameObject::Create("Sizer")->AddComponent<WindowSizer>();
        sizer->AspectRatio = c.ratio;
        ui.RunFrames(1);
        EXPECT_EQ(Screen::Width(), c.width) << c.screenWidth << " " << c.ratio;
        EXPECT_EQ(Screen::Height(), c.height) << c.screenWidth << " " << c.ratio;
        Scene::DestroyImmediate(sizer->GetGameObject());
    }
}

TEST_F(WidgetsTest, VersionLabelFollowsTheLanguage) {
    testsupport::TempDir temp("version-label");
    PlayerPrefs::SetFile(temp / "prefs.json");
    Resources::SetRoot(temp / "resources");
    testsupport::WriteFile(temp / "resources/en/t.json", R"({"entries":[{"key":"launcher.version","text":"Version {0}"}]})");
    testsupport::WriteFile(temp / "resources/de/t.json", R"({"entries":[{"key":"launcher.version","text":"Fassung {0}"}]})");
    Application::SetVersion("1.2.3");
    LocalizationManager::Instance().Load("en");
    auto label = Widgets::CreateText(canvas, "Version", "", {0, 0, 100, 20});
    label->GetGameObject()->AddComponent<VersionLabel>();
    ui.RunFrames(1);
    EXPECT_EQ(label->GetText(), "Version 1.2.3");
    // No frame runs between this load and the check, so the label has to react to the language
    // change itself.
    LocalizationManager::Instance().Load("de");
    EXPECT_EQ(label->GetText(), "Fassung 1.2.3");
    // The manager is a shared instance, so English is restored while the temporary resources still
    // exist.
    LocalizationManager::Instance().Load("en");
}

TEST_F(WidgetsTest, OpenUrlButtonReplacesTheClickListeners) {
    testsupport::TempDir temp("open-url");
    fs::path record = temp / "opened";
    fs::path opener = temp / "opener";
    // The script writes to a .tmp file and then renames it, so once the record exists its content
    // is complete and the wait below cannot read half an address.
    testsupport::WriteFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".tmp'\nmv '" + record.string() +
                                       ".tmp' '" + record.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    Application::SetUrlOpener(opener);
    auto button = Widgets::CreateButton(canvas, "Contact", "Contact", {10, 10, 100, 30});
    int old = 0;
    // Added before the component, so the zero count after the click shows that earlier listeners
    // were dropped, not merely joined by another.
    button->OnClick().AddListener([&] { ++old; });
    button->GetGameObject()->AddComponent<OpenUrlButton>()->Url = "https://example.test/contact";
    ui.RunFrames(1);
    EXPECT_TRUE(ui.Click("Root/Contact").reached);
    EXPECT_EQ(old, 0);
    testsupport::Eventually([&] { return fs::exists(record); });
    EXPECT_EQ(testsupport::ReadFile(record), "https://example.test/contact");
}

}  // namespace
