/*
 * Checks how a canvas maps window pixels to its own units, and how a CanvasGroup decides where a
 * click lands and whether a button reacts. Clicks go through the fixture's driver, whose result
 * tells which object was hit and whether the click reached the intended one. A counter in an
 * OnClick listener shows separately whether the button acted on it.
 */
#include <gtest/gtest.h>

#include "engine/Canvas.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;
using enginetest::Near;

namespace {

TEST_F(UiTest, CanvasScalesToTheWindowAndClicksLandInCanvasUnits) {
    Scene::DestroyAll();
    Screen::SetResolution(1920, 1440);
    auto scaled = Widgets::CreateCanvas("Scaled", {960, 720});
    EXPECT_FLOAT_EQ(scaled->ScaleFactor(), 2);
    int clicks = 0;
    auto button = Widgets::CreateButton(scaled->GetGameObject(), "Button", "Go", {100, 100, 100, 40});
    button->OnClick().AddListener([&] { ++clicks; });
    // The factor is 1920 / 960 = 1440 / 720 = 2, so the button covers pixels 200 to 400 across and
    // 200 to 280 down, and (150, 120) misses it.
    EXPECT_FALSE(ui.ClickAt({150, 120}).reached);  // canvas units taken as pixels: outside
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(ui.Click("Scaled/Button").handlerPath, "Scaled/Button");
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, AnOverlayThatBlocksRaycastsTakesTheClick) {
    int clicks = 0;
    auto button = Widgets::CreateButton(canvas, "Button", "Sign in", {100, 100, 200, 40});
    button->OnClick().AddListener([&] { ++clicks; });
    // Created after the button under the same parent, the overlay lies above it and is hit first.
    auto overlay = Widgets::CreateImage(canvas, "Overlay", {0, 0, 1280, 720}, {0, 0, 0, 0.5f});
    auto group = overlay->GetGameObject()->AddComponent<CanvasGroup>();

    auto hit = ui.Click("Root/Button");
    EXPECT_EQ(hit.hitPath, "Root/Overlay");
    EXPECT_FALSE(hit.reached);
    EXPECT_EQ(clicks, 0);

    group->SetBlocksRaycasts(false);  // the busy overlay switched off lets clicks through
    group->SetAlpha(0);
    EXPECT_TRUE(ui.Click("Root/Button").reached);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(testsupport::UiDriver::IsVisible("Root/Overlay"));
}

TEST_F(UiTest, ANonInteractableGroupDisablesItsButtons) {
    auto form = Widgets::CreatePanel(canvas, "Form", {0, 0, 600, 400});
    auto group = form->AddComponent<CanvasGroup>();
    int clicks = 0;
    auto button = Widgets::CreateButton(form, "Button", "Sign in", {100, 100, 200, 40});
    button->OnClick().AddListener([&] { ++clicks; });
    group->SetInteractable(false);
    ui.RunFrames(1);

    EXPECT_TRUE(ui.Click("Root/Form/Button").reached);  // hit, but disabled
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(testsupport::UiDriver::IsInteractable("Root/Form/Button"));
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Disabled);
    // The disabled colour multiplies the button's own colour; it does not replace it.
    EXPECT_TRUE(Near(ui.Tint("Root/Form/Button"), Color::Rgb(0x2A2E38) * button->Colors().disabledColor));

    group->SetInteractable(true);
    ui.Click("Root/Form/Button");
    EXPECT_EQ(clicks, 1);
}

}  // namespace
