/*
 * Checks how a rounded image turns a rectangle and a corner modifier into vertex data for its
 * shader. Each test builds cards with Make on the fixture's canvas, sets a modifier, falloff or
 * border where it needs one, and reads the result through BuildInfo, FitRadii or the mesh. The
 * radii travel as fractions of the shorter side, two to a float, so Unpack has to mirror PackPair
 * for the mesh checks to mean anything. Later tests cover what enabling the component does to its
 * canvas, sprite and material, and when the modifier component is created or replaced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Debug.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/ui/Widgets.h"
#include "launchercore/app/DefaultSpriteCache.h"
#include "launchercore/app/RoundedImage.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UiDriver.h"

using namespace engine;
using namespace launchercore;

namespace {

class RoundedImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleEnabled(false);
        Resources::SetRoot(std::filesystem::path(LAUNCHER_SOURCE_DIR) / "resources");
        canvas = Widgets::CreateCanvas("Root");
    }

    // Adding the component also enables it at once, so the canvas already has its extra channels
    // and the image its default sprite when this returns.
    Ref<RoundedImage> Make(Rect rect) {
        auto object = Widgets::CreatePanel(canvas->GetGameObject(), "Card", rect);
        return object->AddComponent<RoundedImage>();
    }
    // The vertices as drawn now.
    static std::vector<UIVertex> Vertices(RoundedImage& image) { return image.CurrentMesh().vertices; }
    // The two values packed into one channel, as the shader reads them back.
    static std::pair<float, float> Unpack(float packed) {
        // The whole part of scaled is the first value in steps of 1/65534, and the rest is the
        // second. PackPair(0.5, 0) gives 32767 / 65535, which scales back to 32767 and so to 0.5.
        // The product is kept in a double because a float would round away part of the fraction.
        double scaled = packed * 65535.0;
        return {static_cast<float>(std::floor(scaled) / 65534), static_cast<float>((scaled - std::floor(scaled)) * 65535 / 65534)};
    }

    Ref<Canvas> canvas;
    // Built after canvas and destroyed before it. SetUp runs once both members exist, so the
    // canvas is created with a world in place.
    testsupport::TestWorld world;
};

TEST_F(RoundedImageTest, RadiiAreFittedAndStoredAsFractionsOfTheShorterSide) {
    struct Case {
        const char* what;
        Rect rect;
        Vector4 radius;  // free modifier radii
        bool pill;
        Vector4 expected;  // fractions: top-left, top-right, bottom-right, bottom-left
    };
    // With 200 by 100 and radii of 80, two corners need 160 of the side that is 100 long, so the
    // factor is 100 / 160 = 0.625, each radius becomes 50 and the stored fraction 50 / 100 = 0.5.
    // The small radii need just 50 on that side and stay as they are: 10 / 100 = 0.1.
    const Case cases[] = {
        {"fit factor 0.625", {0, 0, 200, 100}, {80, 80, 80, 80}, false, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"pill", {0, 0, 300, 60}, {}, true, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"no corners", {0, 0, 300, 60}, {0, 0, 0, 0}, false, {0, 0, 0, 0}},
        {"small radii untouched", {0, 0, 200, 100}, {10, 20, 30, 40}, false, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"zero size", {0, 0, 0, 100}, {10, 10, 10, 10}, false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto image = Make(c.rect);
        if (c.pill) image->SetModifierType<PillCornerModifier>();
        else image->SetModifierType<FreeCornerModifier>()->SetRadius(c.radius);
        RoundedImageInfo info = image->BuildInfo();
        EXPECT_NEAR(info.Radius.x, c.expected.x, 1e-6) << c.what;
        EXPECT_NEAR(info.Radius.y, c.expected.y, 1e-6) << c.what;
        EXPECT_NEAR(info.Radius.z, c.expected.z, 1e-6) << c.what;
        EXPECT_NEAR(info.Radius.w, c.expected.w, 1e-6) << c.what;
        for (const auto& v : Vertices(*image)) {
            // The zero size case has a shorter side of 0, so dividing by it without a guard could
            // put NaN into the mesh.
            for (float f : {v.uv1.x, v.uv1.y, v.uv2.x, v.uv2.y, v.uv3.x}) EXPECT_FALSE(std::isnan(f)) << c.what;
            // uv2.x carries the two top corners and uv2.y the bottom ones, right before left,
            // which keeps the clockwise order of the Vector4.
            auto [tl, tr] = Unpack(v.uv2.x);
            auto [br, bl] = Unpack(v.uv2.y);
            EXPECT_NEAR(tl, c.expected.x, 2e-3) << c.what;  // PackPair round trip
            EXPECT_NEAR(tr, c.expected.y, 2e-3) << c.what;
            EXPECT_NEAR(br, c.expected.z, 2e-3) << c.what;
            EXPECT_NEAR(bl, c.expected.w, 2e-3) << c.what;
        }
        Scene::DestroyImmediate(image->GetGameObject());
    }
    auto image = Make({0, 0, 200, 100});
    image->SetModifierType<UniformCornerModifier>()->SetRadius(80);
    // FitRadii answers in the rectangle's units, not in fractions: 80 * 0.625 = 50.
    Vector4 fitted = image->FitRadii({80, 80, 80, 80});
    EXPECT_FLOAT_EQ(fitted.x, 50);
    EXPECT_FLOAT_EQ(fitted.z, 50);
}

TEST_F(RoundedImageTest, PackPairRoundTrips) {
    // Radii fractions of fitted corners: adjacent ones add up to at most 1 of their side.
    const std::pair<float, float> pairs[] = {{0, 0}, {0.125f, 0.5f}, {0.5f, 0.5f}, {0.25f, 0.1f}, {1, 0}, {0, 1}, {0.3f, 0.7f}};
    for (auto [p, q] : pairs) {
        auto [a, b] = Unpack(RoundedImage::PackPair(p, q));
        EXPECT_NEAR(a, p, 1e-4) << p << "," << q;
        // Just below 1 a float moves in steps of 2^-24, about 0.0039 once scaled by 65535, so the
        // second value can be off by half a step, slightly under 0.002.
        EXPECT_NEAR(b, q, 2e-3) << p << "," << q;  // the second half keeps what a float can
    }
    EXPECT_FLOAT_EQ(RoundedImage::PackPair(0.5f, 0), std::floor(0.5f * 65534) / 65535);
}

TEST_F(RoundedImageTest, OneSideModifiersRoundTheirSide) {
    auto image = Make({0, 0, 100, 100});
    auto side = image->SetModifierType<OneSideCornerModifier>();
    side->SetRadius(10);
    struct Case {
        RoundedSide side;
        Vector4 radius;
    };
    // The radii run top-left, top-right, bottom-right, bottom-left, so Left sets the first and
    // last entries. The value 7 is none of the four sides and must leave the corners square.
    for (const Case& c : {Case{RoundedSide::Top, {10, 10, 0, 0}}, Case{RoundedSide::Bottom, {0, 0, 10, 10}},
                          Case{RoundedSide::Left, {10, 0, 0, 10}}, Case{RoundedSide::Right, {0, 10, 10, 0}},
                          Case{static_cast<RoundedSide>(7), {0, 0, 0, 0}}}) {
        side->SetSide(c.side);
        EXPECT_EQ(side->CalculateRadius({0, 0, 100, 100}), c.radius) << static_cast<int>(c.side);
    }
}

TEST_F(RoundedImageTest, FalloffMovesVerticesOutwardAndBorderIsAFraction) {
    struct Case {
        float falloff, border;
        float pixelSize, uv3x, grow;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Falloff 4 moves each edge out by 4 / 2 = 2 and gives a pixel size of 1 / 4, while falloff 0
    // is expected to give infinity. The border is measured against half the shorter side: 5 / 50 =
    // 0.1. A border of 200 is capped at 1, and a border of 0 gives 1 as well.
    for (const Case& c : {Case{0, 0, inf, 1, 0}, Case{1, 0, 1, 1, 0.5f}, Case{4, 5, 0.25f, 0.1f, 2}, Case{1, 200, 1, 1, 0.5f}}) {
        auto image = Make({10, 20, 100, 200});
        image->SetFalloffDistance(c.falloff);
        image->SetBorderWidth(c.border);
        auto v = Vertices(*image);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].position, (Vector3{10 - c.grow, 20 - c.grow, 0})) << c.falloff;  // top-left
        EXPECT_EQ(v[2].position, (Vector3{110 + c.grow, 220 + c.grow, 0})) << c.falloff;  // bottom-right
        // The size passed on includes the falloff, 104 by 204 for falloff 4, and so matches the
        // moved vertices. The border fraction still uses the size without it.
        EXPECT_EQ(v[0].uv1, (Vector4{100 + c.falloff, 200 + c.falloff, 0, 0}));
        EXPECT_FLOAT_EQ(v[0].uv3.x, c.uv3x) << c.border;
        EXPECT_EQ(v[0].uv3.y, c.pixelSize) << c.falloff;
        Scene::DestroyImmediate(image->GetGameObject());
    }
}

TEST_F(RoundedImageTest, EnableSetsChannelsDefaultSpriteAndSharedMaterial) {
    EXPECT_EQ(canvas->AdditionalShaderChannels(), ShaderChannels::None);
    auto image = Make({0, 0, 50, 50});
    EXPECT_EQ(canvas->AdditionalShaderChannels(),
              ShaderChannels::TexCoord1 | ShaderChannels::TexCoord2 | ShaderChannels::TexCoord3);
    EXPECT_TRUE(DefaultSpriteCache::IsDefault(image->GetSprite()));
    EXPECT_EQ(image->GetSprite()->width, 8);
    auto other = Make({0, 0, 50, 50});
    // Two separate images must return the very same material, not equal copies.
    EXPECT_EQ(image->MaterialForRendering(), other->MaterialForRendering());
    EXPECT_EQ(image->MaterialForRendering()->GetShader()->Name(), Shader::RoundedImageName);

    image->SetSprite(nullptr);  // the next redraw request brings the default back
    EXPECT_TRUE(DefaultSpriteCache::IsDefault(image->GetSprite()));

    // Moved under another canvas, the image enables the channels there too.
    auto second = Widgets::CreateCanvas("Second");
    // Normal is set first to show that the image adds its channels to those already there instead
    // of overwriting them.
    second->SetAdditionalShaderChannels(ShaderChannels::Normal);
    image->GetGameObject()->SetParent(second->GetGameObject());
    EXPECT_EQ(second->AdditionalShaderChannels(), ShaderChannels::Normal | ShaderChannels::TexCoord1 |
                                                      ShaderChannels::TexCoord2 | ShaderChannels::TexCoord3);
}

TEST_F(RoundedImageTest, AnImageWithoutModifierGetsAFreeOne) {
    auto image = Make({0, 0, 50, 50});
    // No modifier exists until one is asked for: Modifier() creates the free one, and
    // ModifierType() has a value from then on.
    EXPECT_FALSE(image->ModifierType());
    auto modifier = image->Modifier();
    ASSERT_TRUE(modifier.As<FreeCornerModifier>());
    EXPECT_EQ(modifier->CalculateRadius({0, 0, 50, 50}), (Vector4{0, 0, 0, 0}));
    EXPECT_EQ(*image->ModifierType(), std::type_index(typeid(FreeCornerModifier)));

    auto same = image->SetModifierType<FreeCornerModifier>();  // already that type: nothing changes
    EXPECT_EQ(same, modifier);
    auto pill = image->SetModifierType<PillCornerModifier>();  // replaces the free one at once
    // A reference tests false once its component is destroyed, so the old modifier is gone with no
    // frame in between.
    EXPECT_FALSE(modifier);
    EXPECT_EQ(image->GetGameObject()->GetComponent<CornerModifier>(), pill);
}

}  // namespace
