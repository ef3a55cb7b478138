/*
 * Works out how the canvases and groups on an object and its ancestors affect it: scale, size in
 * canvas units, alpha, and whether it takes the pointer and input. The static queries walk up
 * through the parents on each call and cache nothing; the setters mark the scene as changed.
 */
#include "engine/Canvas.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/Screen.h"

namespace engine {
namespace {

template <class Visit>
void ForEachEnabledGroup(const GameObject& object, Visit visit) {
    for (const GameObject* o = &object; o; o = o->Parent().Get())
        for (const auto& component : o->Components())
            if (auto* group = dynamic_cast<CanvasGroup*>(component.Get()); group && group->IsEnabled()) visit(*group);
}

}  // namespace

void Canvas::SetAdditionalShaderChannels(ShaderChannels channels) {
    channels_ = channels;
    Scene::MarkChanged();
}

void Canvas::SetReferenceSize(Vector2 size) {
    referenceSize_ = size;
    Scene::MarkChanged();
}

void CanvasGroup::SetAlpha(float alpha) {
    alpha_ = std::clamp(alpha, 0.0f, 1.0f);
    Scene::MarkChanged();
}

void CanvasGroup::SetBlocksRaycasts(bool blocks) {
    blocksRaycasts_ = blocks;
    Scene::MarkChanged();
}

void CanvasGroup::SetInteractable(bool interactable) {
    interactable_ = interactable;
    Scene::MarkChanged();
}

float Canvas::ScaleFactor() const {
    if (referenceSize_.x <= 0 || referenceSize_.y <= 0) return 1;
    // The smaller ratio wins: a 1600 x 900 window with an 800 x 600 reference gives min(2, 1.5) =
    // 1.5.
    float scale = std::min(Screen::Width() / referenceSize_.x, Screen::Height() / referenceSize_.y);
    // A window of zero size would give 0, and ScreenSize divides by this value.
    return scale > 0 ? scale : 1;
}

Canvas* Canvas::RootCanvasOf(const GameObject& object) {
    Canvas* found = nullptr;
    // Each canvas found replaces the one before, so the topmost remains; null means there is none.
    for (const GameObject* o = &object; o; o = o->Parent().Get())
        if (auto canvas = o->GetComponent<Canvas>()) found = canvas.Get();
    return found;
}

float Canvas::ScaleFactorOf(const GameObject& object) {
    Canvas* canvas = RootCanvasOf(object);
    return canvas ? canvas->ScaleFactor() : 1;
}

Vector2 Canvas::ScreenSize(const GameObject& object) {
    float scale = ScaleFactorOf(object);
    return {Screen::Width() / scale, Screen::Height() / scale};
}

float CanvasGroup::AlphaOf(const GameObject& object) {
    float alpha = 1;
    // Nested groups multiply: 0.5 inside 0.5 gives 0.25.
    ForEachEnabledGroup(object, [&](const CanvasGroup& group) { alpha *= group.Alpha(); });
    return alpha;
}

bool CanvasGroup::RaycastsBlockedBy(const GameObject& object) {
    // Stays true without groups; one group that lets the pointer through outweighs the others.
    bool blocks = true;
    ForEachEnabledGroup(object, [&](const CanvasGroup& group) { blocks = blocks && group.BlocksRaycasts(); });
    return blocks;
}

bool CanvasGroup::AllowsInteraction(const GameObject& object) {
    bool allows = true;
    ForEachEnabledGroup(object, [&](const CanvasGroup& group) { allows = allows && group.Interactable(); });
    return allows;
}

}  // namespace engine
