/*
 * Computes where an object lies by walking up its parents to the nearest canvas or to a parentless
 * object, whose rect is the whole screen size. ParentSpaceRect turns anchors and offsets into a
 * rect, LocalRect uses it without scales, and Resolve adds pivot and scale for the canvas
 * position. Nothing is cached: each query recomputes the chain, and the setters only report the
 * change to Scene.
 */
#include "engine/RectTransform.h"

#include <cmath>

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"

namespace engine {

void RectTransform::SetAnchors(Vector2 min, Vector2 max) {
    anchorMin_ = min, anchorMax_ = max;
    Scene::MarkChanged();
}

void RectTransform::SetOffsets(Vector2 min, Vector2 max) {
    offsetMin_ = min, offsetMax_ = max;
    Scene::MarkChanged();
}

void RectTransform::SetPivot(Vector2 pivot) {
    pivot_ = pivot;
    Scene::MarkChanged();
}

void RectTransform::SetLocalScale(Vector3 scale) {
    localScale_ = scale;
    Scene::MarkChanged();
}

// With both anchors on the parent's top-left corner the offsets are plain coordinates: Place(40,
// 60, 300, 120) stores offsets (40, 60) and (340, 180).
void RectTransform::Place(float x, float y, float width, float height) {
    SetAnchors({0, 0}, {0, 0});
    SetOffsets({x, y}, {x + width, y + height});
}

void RectTransform::Stretch(float left, float top, float right, float bottom) {
    SetAnchors({0, 0}, {1, 1});
    // The far offsets count from the right and bottom edges, hence the minus signs. Margins of 2
    // in a 300 by 120 parent give a rect of 296 by 116 at (2, 2).
    SetOffsets({left, top}, {-right, -bottom});
}

// The unscaled rect of this object in its parent's space, from the parent's (unscaled) rect.
Rect RectTransform::ParentSpaceRect(Rect parent) const {
    float x0 = parent.x + anchorMin_.x * parent.width + offsetMin_.x;
    float y0 = parent.y + anchorMin_.y * parent.height + offsetMin_.y;
    float x1 = parent.x + anchorMax_.x * parent.width + offsetMax_.x;
    float y1 = parent.y + anchorMax_.y * parent.height + offsetMax_.y;
    return {x0, y0, x1 - x0, y1 - y0};
}

// Only the size of the parent's rect matters here. The position is the top-left corner seen from
// the pivot: 200 by 100 with pivot (0.5, 0.5) gives (-100, -50, 200, 100).
Rect RectTransform::LocalRect() const {
    Rect parent{0, 0, 0, 0};
    auto up = owner_.Parent();
    if (up && !owner_.GetComponent<Canvas>()) {
        parent = up->Transform().LocalRect();
    } else {
        Vector2 size = Canvas::ScreenSize(owner_);
        parent = {0, 0, size.x, size.y};
    }
    if (!up || owner_.GetComponent<Canvas>()) return {-pivot_.x * parent.width, -pivot_.y * parent.height, parent.width, parent.height};
    Rect own = ParentSpaceRect({0, 0, parent.width, parent.height});
    return {-pivot_.x * own.width, -pivot_.y * own.height, own.width, own.height};
}

RectTransform::Placement RectTransform::Resolve() const {
    auto up = owner_.Parent();
    if (!up || owner_.GetComponent<Canvas>()) {
        Vector2 size = Canvas::ScreenSize(owner_);
        return {{0, 0, size.x, size.y}, {1, 1}};
    }
    // The parent's rect comes back already scaled, so it is divided by the accumulated scale
    // before anchors and offsets apply. A zero scale is replaced by 1 to avoid dividing by zero.
    Placement parent = up->Transform().Resolve();
    // Work in the parent's unscaled space, then map to the canvas.
    Rect unscaledParent{0, 0, parent.rect.width / (parent.scale.x ? parent.scale.x : 1),
                        parent.rect.height / (parent.scale.y ? parent.scale.y : 1)};
    Rect own = ParentSpaceRect(unscaledParent);
    // The pivot keeps its place while the edges move towards or away from it. A width of 200 from
    // x = 0 at scale 0.5 spans 0 to 100 with pivot 0, but 50 to 150 with pivot 0.5.
    float px = own.x + pivot_.x * own.width, py = own.y + pivot_.y * own.height;
    float x0 = px + (own.x - px) * localScale_.x, x1 = px + (own.XMax() - px) * localScale_.x;
    float y0 = py + (own.y - py) * localScale_.y, y1 = py + (own.YMax() - py) * localScale_.y;
    Placement out;
    out.scale = {parent.scale.x * localScale_.x, parent.scale.y * localScale_.y};
    // A negative local scale swaps the edges, so the smaller one is taken as the origin and the
    // distance between them as the size.
    out.rect = {parent.rect.x + std::min(x0, x1) * parent.scale.x, parent.rect.y + std::min(y0, y1) * parent.scale.y,
                std::fabs(x1 - x0) * parent.scale.x, std::fabs(y1 - y0) * parent.scale.y};
    return out;
}

Rect RectTransform::WorldRect() const { return Resolve().rect; }

Rect RectTransform::PixelAdjustedRect() const {
    Rect r = WorldRect();
    float s = Canvas::ScaleFactorOf(owner_);
    auto snap = [s](float v) { return std::round(v * s) / s; };
    // Edges are rounded rather than the size, so two rects that share an edge still share it
    // afterwards. At scale factor 2, 10.3 becomes 21 device pixels, which is 10.5.
    float x0 = snap(r.x), y0 = snap(r.y), x1 = snap(r.XMax()), y1 = snap(r.YMax());
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace engine
