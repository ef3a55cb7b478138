/*
 * Checks how the world rectangle of a RectTransform follows from its parent, anchors, offsets,
 * pivot and scale, with a table of cases below one panel.
 */
#include <gtest/gtest.h>

#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/Scene.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;

namespace {

TEST_F(UiTest, RectTransformsResolveAnchorsOffsetsPivotAndScale) {
    auto panel = Widgets::CreatePanel(canvas, "Panel", {100, 50, 400, 200});
    struct Case {
        const char* what;
        Vector2 anchorMin, anchorMax, offsetMin, offsetMax, pivot;
        Vector3 scale;
        Rect expected;
    };
    // The panel spans 100 to 500 across and 50 to 250 down. The margins move the edges to 110,
    // 470, 70 and 210, which leaves 360 by 140. Scaling works around the pivot: half width about
    // the centre, x = 300, gives 200 to 400, while a pivot at the left edge keeps x = 100. Scale 0
    // leaves only the pivot point, (100, 150).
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
        // Inner keeps its default layout, which fills the parent.
        EXPECT_EQ(inner->Transform().WorldRect(), c.expected) << c.what;
        Scene::DestroyImmediate(child);
    }
}

}  // namespace
