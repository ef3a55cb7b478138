// ctest-labels: slow
// The window backend in a private Xvfb (Mesa draws): what a person sees of texts and of the
// window itself.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/player/Player.h"
#include "engine/render/FontFace.h"
#include "engine/render/WindowBackend.h"
#include "engine/ui/Widgets.h"
#include "tests/support/Environment.h"
#include "tests/support/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"
#include "tests/support/Xvfb.h"

using namespace engine;

namespace {

// Ink: the white text on the dark backdrop.
bool Ink(testsupport::Rgb p) { return p.r + p.g + p.b > 3 * 60; }

// The leftmost and rightmost columns with ink in the rows (-1 when none).
std::pair<int, int> InkColumns(const testsupport::Picture& shot, int top, int bottom) {
    int first = -1, last = -1;
    for (int x = 0; x < shot.Width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (Ink(shot.At(x, y))) {
                if (first < 0) first = x;
                last = x;
            }
    return {first, last};
}

class WindowBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.Running()) GTEST_SKIP() << "Xvfb cannot start here (" << xvfb.Problem() << ")";
        environment.Set("DISPLAY", xvfb.Display());
        environment.Set("LIBGL_ALWAYS_SOFTWARE", "1");
        Screen::SetResolution(480, 240);
        auto backend = std::make_unique<render::WindowBackend>("test");
        window = backend.get();
        Player::SetRenderBackend(std::move(backend));
        canvas = Widgets::CreateCanvas("Root")->GetGameObject();
    }

    std::unique_ptr<testsupport::Picture> Take(const std::string& name) {
        Player::RunFrame();
        auto file = dir / (name + ".png");
        EXPECT_TRUE(window->SaveScreenshot(file));
        return std::make_unique<testsupport::Picture>(file);
    }

    testsupport::Xvfb xvfb{"1024x768x24"};
    testsupport::Environment environment;
    testsupport::TempDir dir{"window-backend"};
    render::WindowBackend* window = nullptr;
    Ref<GameObject> canvas;
    testsupport::TestWorld world;
};

// Nobody sees an empty window: it appears with its first frame.
TEST_F(WindowBackendTest, TheWindowShowsOnlyOnceItsFirstFrameIsDrawn) {
    SDL_Window* sdl = SDL_GL_GetCurrentWindow();
    ASSERT_NE(sdl, nullptr);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
    Widgets::CreateText(canvas, "Status", "Checking", {10, 10, 200, 20});
    Player::RunFrame();
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
}

// A glyph whose ink starts left of its pen (the tail of a "j") is drawn there, not pushed
// right and away from the letter before it.
TEST_F(WindowBackendTest, GlyphsSitAtTheirLeftBearings) {
    const float size = 64;
    Widgets::CreateText(canvas, "J", "j", {100, 40, 200, 100}, size);
    auto shot = Take("j");
    ASSERT_TRUE(shot->Loaded());
    render::FontFace font(render::WindowBackend::DefaultFont);
    int minX, maxX, minY, maxY, advance;
    ASSERT_EQ(TTF_GlyphMetrics32(font.AtPixelSize(font.PixelSize(size)), U'j', &minX, &maxX, &minY, &maxY, &advance), 0);
    ASSERT_LT(minX, -1) << "the tail of a j reaches left of its pen";
    auto [first, last] = InkColumns(*shot, 40, 140);
    EXPECT_NEAR(first, 100 + minX, 1);
    EXPECT_NEAR(last, 100 + maxX, 1);
}

// With the real font, pairs such as "Te" sit closer than their advances.
TEST_F(WindowBackendTest, TextsAreLaidOutWithTheFontsKerning) {
    render::FontFace font(render::WindowBackend::DefaultFont);
    ASSERT_LT(font.Kerning(U'T', U'e', 64), 0);
    TextLayout layout = TextLayout::Lay("Te", {0, 0, 400, 100}, {64, TextAlignment::TopLeft, false}, window->FontMetrics());
    ASSERT_EQ(layout.glyphs.size(), 2u);
    EXPECT_EQ(layout.glyphs[1].x, font.Advance(U'T', 64) + font.Kerning(U'T', U'e', 64));
}

// The text of a field being edited is cut at its clip: no ink outside it, however long the text.
TEST_F(WindowBackendTest, AClippedTextDrawsNothingOutsideItsClip) {
    auto field = Widgets::CreateInputField(canvas, "Field", "", {100, 40, 160, 40});
    field->GetGameObject()->GetComponent<Image>()->SetColor({0, 0, 0, 0});
    field->SetText("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    field->Select();  // the caret at the end: the text's start lies left of the field
    auto shot = Take("clip");
    ASSERT_TRUE(shot->Loaded());
    auto [first, last] = InkColumns(*shot, 40, 80);
    EXPECT_GE(first, 108);
    EXPECT_LT(last, 252);
}

}  // namespace
