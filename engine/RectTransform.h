#pragma once
// Where an object lies: anchors (fractions of the parent's rect), offsets (pixels from the
// anchor points), a pivot (the point scaling keeps in place) and a local scale. Every scene
// object has one. A new object fills its parent.
//
//     panel->Transform().Place(40, 60, 300, 120);       // x, y, width, height in the parent
//     fill->Transform().Stretch(2, 2, 2, 2);            // margins left, top, right, bottom
//     fill->Transform().SetPivot({0, 0.5f});            // scale grows from the left edge
//     fill->Transform().SetLocalScale({0.5f, 1, 1});    // half the width
//
// Coordinates are canvas pixels, origin top-left, y downwards. A canvas (or an object outside
// any canvas) spans the whole window.
#include "engine/UiMath.h"

namespace engine {

class GameObject;

class RectTransform {
public:
    explicit RectTransform(GameObject& owner) : owner_(owner) {}

    Vector2 AnchorMin() const { return anchorMin_; }
    Vector2 AnchorMax() const { return anchorMax_; }
    Vector2 OffsetMin() const { return offsetMin_; }
    Vector2 OffsetMax() const { return offsetMax_; }
    Vector2 Pivot() const { return pivot_; }
    Vector3 LocalScale() const { return localScale_; }
    void SetAnchors(Vector2 min, Vector2 max);
    void SetOffsets(Vector2 min, Vector2 max);
    void SetPivot(Vector2 pivot);
    void SetLocalScale(Vector3 scale);

    // A fixed rect at (x, y) from the parent's top-left corner.
    void Place(float x, float y, float width, float height);
    // Fills the parent less the margins.
    void Stretch(float left = 0, float top = 0, float right = 0, float bottom = 0);

    // The unscaled rect in the object's own space (x, y relative to the pivot).
    Rect LocalRect() const;
    // The rect on the canvas, all ancestors' scales and this object's scale applied.
    Rect WorldRect() const;
    // The world rect with its edges rounded to whole device pixels.
    Rect PixelAdjustedRect() const;

    GameObject& Owner() const { return owner_; }

private:
    struct Placement {
        Rect rect;
        Vector2 scale{1, 1};  // scale of this object's space against canvas pixels
    };
    Placement Resolve() const;
    Rect ParentSpaceRect(Rect parent) const;

    GameObject& owner_;
    Vector2 anchorMin_{0, 0}, anchorMax_{1, 1};
    Vector2 offsetMin_{0, 0}, offsetMax_{0, 0};
    Vector2 pivot_{0.5f, 0.5f};
    Vector3 localScale_{1, 1, 1};
};

}  // namespace engine
