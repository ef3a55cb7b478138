/*
 * Turns each modifier's shape into four corner radii and marks the graphic dirty when a radius is
 * set.
 */
#include "launchercore/app/CornerModifier.h"

#include <algorithm>

namespace launchercore {

engine::Ref<engine::Graphic> CornerModifier::Graphic() {
    if (!lookedUp_) {
        graphic_ = GetComponent<engine::Graphic>();
        // Only a found graphic ends the lookup; without one, the next call looks again.
        lookedUp_ = static_cast<bool>(graphic_);
    }
    return graphic_;
}

void CornerModifier::RequestRedraw() {
    if (auto graphic = Graphic()) graphic->SetVerticesDirty();
}

void FreeCornerModifier::SetRadius(engine::Vector4 radius) {
    // Negative radii become 0: (-3, 8, 0, 5) is kept as (0, 8, 0, 5).
    radius_ = {std::max(radius.x, 0.0f), std::max(radius.y, 0.0f), std::max(radius.z, 0.0f), std::max(radius.w, 0.0f)};
    RequestRedraw();
}

void OneSideCornerModifier::SetRadius(float radius) {
    radius_ = radius;
    RequestRedraw();
}

engine::Vector4 OneSideCornerModifier::CalculateRadius(engine::Rect) const {
    float r = radius_;
    switch (side_) {
        case RoundedSide::Top: return {r, r, 0, 0};
        case RoundedSide::Bottom: return {0, 0, r, r};
        // The left corners are the first and last of the four.
        case RoundedSide::Left: return {r, 0, 0, r};
        case RoundedSide::Right: return {0, r, r, 0};
    }
    return {0, 0, 0, 0};
}

engine::Vector4 PillCornerModifier::CalculateRadius(engine::Rect rect) const {
    // A 200 by 40 rectangle gives 20, so the short ends become half circles.
    float r = std::min(rect.width, rect.height) * 0.5f;
    return {r, r, r, r};
}

void UniformCornerModifier::SetRadius(float radius) {
    radius_ = radius;
    RequestRedraw();
}

}  // namespace launchercore
