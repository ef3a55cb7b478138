#pragma once
// An image drawn with rounded corners, an optional border and a soft edge. The shape travels
// in every vertex's uv1..uv3 channels, so one material (DefaultMaterial) draws all rounded
// images in one batch:
//   uv1 = (width, height, 0, 0) of the quad grown by the falloff
//   uv2 = (PackPair(top-left, top-right), PackPair(bottom-right, bottom-left), 0, 0), radii as
//         fractions of the shorter side
//   uv3 = (1 for a filled shape, else the border as a fraction of half the shorter side;
//         pixel size = 1 / falloff, infinite for a hard edge; 0; 0)
// The radii come from the CornerModifier on the same object (a FreeCornerModifier is added
// when there is none).
#include <optional>
#include <typeindex>

#include "engine/Canvas.h"
#include "engine/Scene.h"
#include "engine/ui/Image.h"
#include "launchercore/app/CornerModifier.h"

namespace launchercore {

struct RoundedImageInfo {
    float Width, Height, FalloffDistance;
    engine::Vector4 Radius;  // top-left, top-right, bottom-right, bottom-left
    float BorderWidth, PixelSize;

    RoundedImageInfo(float width, float height, float falloff, engine::Vector4 radius, float border, float pixelSize);
};

class RoundedImage : public engine::Image {
public:
    float BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(float width);
    float FalloffDistance() const { return falloffDistance_; }
    void SetFalloffDistance(float distance);

    static std::shared_ptr<engine::Material> DefaultMaterial();
    static void SetDefaultMaterial(std::shared_ptr<engine::Material> material);
    std::shared_ptr<engine::Material> GetMaterial() const override;

    engine::Ref<CornerModifier> Modifier();
    std::optional<std::type_index> ModifierType() const;
    // Replaces the modifier by one of type T (nothing when it already is one).
    template <class T>
    engine::Ref<T> SetModifierType();

    RoundedImageInfo BuildInfo();
    static void WriteInfoToVertices(engine::VertexHelper& vh, const RoundedImageInfo& info);
    engine::Vector4 FitRadii(engine::Vector4 radius) const;
    static float PackPair(float p, float q);
    void EnableShaderChannels();
    static void EnableShaderChannels(engine::Canvas& canvas);
    void OnVerticesDirty();
    // The enable steps without the image's own enable.
    void Init();

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;
    void OnPopulateMesh(engine::VertexHelper& vh) override;

private:
    float FitFactor(engine::Vector4 radius) const;

    float borderWidth_ = 0;
    float falloffDistance_ = 1;
    engine::Ref<CornerModifier> modifier_;
    int dirtyCallback_ = 0;
};

template <class T>
engine::Ref<T> RoundedImage::SetModifierType() {
    if (auto typed = modifier_.template As<T>()) return typed;
    if (auto existing = GetComponent<CornerModifier>()) engine::Scene::DestroyImmediate(existing);
    auto added = GetGameObject()->template AddComponent<T>();
    modifier_ = added;
    SetAllDirty();
    return added;
}

}  // namespace launchercore
