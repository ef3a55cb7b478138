/*
 * Checks the parent lookups, scene searches, parent-change messages, start and destruction that
 * widgets build on, with a watcher component on B, which is a child of A.
 */
#include <gtest/gtest.h>

#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "tests/engine/ui/UiFixture.h"

using namespace engine;
using enginetest::UiTest;

namespace {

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
    auto nested = a->AddComponent<Canvas>();
    EXPECT_EQ(watcher->GetComponentInParent<Canvas>(), nested);
    a->SetActive(false);
    // With A inactive the search passes over its nested canvas and climbs to the fixture's; the
    // argument true lets inactive objects count again.
    EXPECT_EQ(watcher->GetComponentInParent<Canvas>(), canvas->GetComponent<Canvas>());
    EXPECT_EQ(watcher->GetComponentInParent<Canvas>(true), nested);
    EXPECT_EQ(Scene::FindObjectsByType<ParentWatcher>().size(), 0u);
    EXPECT_EQ(Scene::FindObjectsIncludingInactive<ParentWatcher>().size(), 1u);
    a->SetActive(true);

    a->SetParent(nullptr);  // the message reaches the children
    EXPECT_EQ(watcher->moves, 1);

    // Adding the component does not start it; that waits for a frame.
    EXPECT_FALSE(watcher->HasStarted());
    ui.RunFrames(1);
    EXPECT_TRUE(watcher->HasStarted());
    Scene::DestroyImmediate(watcher);
    // The handle turns false once its component is destroyed, while the object B stays.
    EXPECT_FALSE(watcher);
    EXPECT_EQ(b->Path(), "A/B");
}

}  // namespace
