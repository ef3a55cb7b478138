#pragma once
// The corner radii of a rounded image, in pixels, in the order (top-left, top-right,
// bottom-right, bottom-left). One modifier sits on the same object as the image.
#include "engine/Component.h"
#include "engine/ui/Graphic.h"

namespace launchercore {

class CornerModifier : public engine::Component {
public:
    virtual engine::Vector4 CalculateRadius(engine::Rect rect) const = 0;
    // The graphic on the same object (looked up once).
    engine::Ref<engine::Graphic> Graphic();

protected:
    void RequestRedraw();

private:
    engine::Ref<engine::Graphic> graphic_;
    bool lookedUp_ = false;
};

// Four independent radii (each kept at 0 or more).
class FreeCornerModifier : public CornerModifier {
public:
    engine::Vector4 Radius() const { return radius_; }
    void SetRadius(engine::Vector4 radius);
    engine::Vector4 CalculateRadius(engine::Rect) const override { return radius_; }

private:
    engine::Vector4 radius_;
};

enum class RoundedSide { Top = 0, Bottom = 1, Left = 2, Right = 3 };

// One radius on the two corners of one side.
class OneSideCornerModifier : public CornerModifier {
public:
    float Radius() const { return radius_; }
    void SetRadius(float radius);
    RoundedSide Side() const { return side_; }
    // Takes effect at the next redraw.
    void SetSide(RoundedSide side) { side_ = side; }
    engine::Vector4 CalculateRadius(engine::Rect) const override;

private:
    float radius_ = 0;
    RoundedSide side_ = RoundedSide::Top;
};

// Half the shorter side on every corner.
class PillCornerModifier : public CornerModifier {
public:
    engine::Vector4 CalculateRadius(engine::Rect rect) const override;
};

// One radius on every corner.
class UniformCornerModifier : public CornerModifier {
public:
    float Radius() const { return radius_; }
    void SetRadius(float radius);
    engine::Vector4 CalculateRadius(engine::Rect) const override { return {radius_, radius_, radius_, radius_}; }

private:
    float radius_ = 0;
};

}  // namespace launchercore
