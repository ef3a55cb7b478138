/*
 * Draws an image with rounded corners by packing its shape into extra texture coordinates for a
 * shader. When the mesh is built, BuildInfo asks the corner modifier for the radii, fits them to
 * the rectangle and scales them, and WriteInfoToVertices stores the result in every vertex. The
 * canvas must pass those coordinates on, so the channels are switched on at enabling and after a
 * change of parent.
 */
#include "launchercore/app/RoundedImage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "launchercore/app/DefaultSpriteCache.h"

namespace launchercore {
namespace {

// One material for all images without their own; a function-local static is created at first use.
std::shared_ptr<engine::Material>& SharedMaterial() {
    static std::shared_ptr<engine::Material> material;
    return material;
}

// A side without radii sets no limit: infinity never wins the minimum in FitFactor.
float Ratio(float length, float sum) { return sum == 0 ? std::numeric_limits<float>::infinity() : length / sum; }

}  // namespace

RoundedImageInfo::RoundedImageInfo(float width, float height, float falloff, engine::Vector4 radius, float border,
                                   float pixelSize)
    : Width(std::fabs(width)),
      Height(std::fabs(height)),
      FalloffDistance(std::max(falloff, 0.0f)),
      Radius(radius),
      BorderWidth(std::max(border, 0.0f)),
      PixelSize(std::max(pixelSize, 0.0f)) {}

void RoundedImage::SetBorderWidth(float width) {
    // Only marks the mesh as out of date; the new value reaches the vertices when the mesh is next
    // built.
    borderWidth_ = width;
    SetVerticesDirty();
}

void RoundedImage::SetFalloffDistance(float distance) {
    falloffDistance_ = distance;
    SetVerticesDirty();
}

std::shared_ptr<engine::Material> RoundedImage::DefaultMaterial() {
    auto& material = SharedMaterial();
    if (!material) material = std::make_shared<engine::Material>(engine::Shader::Find(engine::Shader::RoundedImageName), "Rounded Image");
    return material;
}

void RoundedImage::SetDefaultMaterial(std::shared_ptr<engine::Material> material) { SharedMaterial() = std::move(material); }

std::shared_ptr<engine::Material> RoundedImage::GetMaterial() const {
    auto own = Image::GetMaterial();
    return own ? own : DefaultMaterial();
}

engine::Ref<CornerModifier> RoundedImage::Modifier() {
    // The remembered modifier comes first, then one found on the object, and only then a new free
    // one. ModifierType searches the same way but adds nothing.
    if (modifier_) return modifier_;
    if (auto found = GetComponent<CornerModifier>()) return modifier_ = found;
    return SetModifierType<FreeCornerModifier>();
}

std::optional<std::type_index> RoundedImage::ModifierType() const {
    if (auto* modifier = modifier_.Get()) return std::type_index(typeid(*modifier));
    if (auto found = GetComponent<CornerModifier>()) return std::type_index(typeid(*found));
    return std::nullopt;
}

float RoundedImage::FitFactor(engine::Vector4 r) const {
    engine::Rect own = GetRectTransform().LocalRect();
    float rw = own.width, rh = own.height;
    // Each ratio compares a side with the two radii that share it, and 1 keeps small radii as they
    // are. On 100 by 40 with all radii 30 the ratios are 100/60 and 40/60, so the factor is 0.667
    // and the radii become 20.
    return std::min({Ratio(rw, r.z + r.w), Ratio(rw, r.x + r.y), Ratio(rh, r.x + r.w), Ratio(rh, r.y + r.z), 1.0f});
}

engine::Vector4 RoundedImage::FitRadii(engine::Vector4 r) const {
    float k = FitFactor(r);
    return {k * r.x, k * r.y, k * r.z, k * r.w};
}

RoundedImageInfo RoundedImage::BuildInfo() {
    engine::Rect rect = GetPixelAdjustedRect();
    float w = rect.width, h = rect.height, m = std::min(w, h);
    float f = falloffDistance_;
    engine::Vector4 r = Modifier()->CalculateRadius(rect);
    // Negative radii are cut to 0 before fitting, as they would distort the sums.
    r = {std::max(r.x, 0.0f), std::max(r.y, 0.0f), std::max(r.z, 0.0f), std::max(r.w, 0.0f)};
    float k = FitFactor(r);
    // A shape with no shorter side has no corners or border to speak of (and no NaN in its vertices).
    engine::Vector4 radii = m > 0 ? engine::Vector4{k * r.x / m, k * r.y / m, k * r.z / m, k * r.w / m} : engine::Vector4{};
    // The border becomes a share of half the shorter side: 5 on a side of 40 gives 0.25.
    float border = m > 0 ? std::max(borderWidth_ / m * 2, 0.0f) : 0;
    float pixelSize = std::max(1 / std::max(f, 0.0f), 0.0f);
    return RoundedImageInfo(std::fabs(w + f), std::fabs(h + f), std::max(f, 0.0f), radii, border, pixelSize);
}

// Packs two values from 0 to 1 into one float, the first in coarse steps of 1/65535 and the second
// within one such step. The factor 65534 keeps the second part below a full step, even at 1.
float RoundedImage::PackPair(float p, float q) {
    return std::floor(p * 65534) / 65535 + std::floor(q * 65534) / 65535 / 65535;
}

void RoundedImage::WriteInfoToVertices(engine::VertexHelper& vh, const RoundedImageInfo& info) {
    engine::UIVertex v;
    float f = info.FalloffDistance;
    for (int i = 0; i < vh.CurrentVertCount(); ++i) {
        vh.PopulateUIVertex(v, i);
        // Moves the edges outward by half the falloff: with 2, uv 0 shifts by -1 and uv 1 by +1.
        // The mesh grows by 2, matching the width and height from BuildInfo.
        v.position = {v.position.x + (v.uv0.x - 0.5f) * f, v.position.y + (v.uv0.y - 0.5f) * f, v.position.z + v.uv0.z * f};
        v.uv1 = {info.Width, info.Height, 0, 0};
        v.uv2 = {PackPair(info.Radius.x, info.Radius.y), PackPair(info.Radius.z, info.Radius.w), 0, 0};
        // A border of 0 is written as 1, the same value as a border half the shorter side wide.
        v.uv3 = {info.BorderWidth == 0 ? 1 : std::clamp(info.BorderWidth, 0.0f, 1.0f), info.PixelSize, 0, 0};
        vh.SetUIVertex(v, i);
    }
}

void RoundedImage::EnableShaderChannels(engine::Canvas& canvas) {
    using engine::ShaderChannels;
    // Added to the channels already set, so those that other elements need stay on.
    canvas.SetAdditionalShaderChannels(canvas.AdditionalShaderChannels() | ShaderChannels::TexCoord1 |
                                       ShaderChannels::TexCoord2 | ShaderChannels::TexCoord3);
}

void RoundedImage::EnableShaderChannels() {
    if (auto canvas = GetComponentInParent<engine::Canvas>(true)) EnableShaderChannels(*canvas);
}

void RoundedImage::OnVerticesDirty() {
    if (!GetSprite()) SetSprite(DefaultSpriteCache::Sprite());
}

void RoundedImage::Init() {
    EnableShaderChannels();
    // Removing the earlier callback first keeps a single one registered, however often Init runs.
    UnregisterDirtyVerticesCallback(dirtyCallback_);
    dirtyCallback_ = RegisterDirtyVerticesCallback([this] { OnVerticesDirty(); });
    SetPreserveAspect(false);
    // With no material of its own, GetMaterial falls back to the shared one.
    SetMaterial(nullptr);
    if (!GetSprite()) SetSprite(DefaultSpriteCache::Sprite());
}

void RoundedImage::OnEnable() {
    Image::OnEnable();
    Init();
}

void RoundedImage::OnDisable() {
    Image::OnDisable();
    // The callback captures this, so it must not stay registered while the image is disabled.
    UnregisterDirtyVerticesCallback(dirtyCallback_);
    dirtyCallback_ = 0;
}

void RoundedImage::OnTransformParentChanged() {
    Image::OnTransformParentChanged();
    // The new parent may belong to another canvas, whose channels are not yet on.
    EnableShaderChannels();
}

void RoundedImage::OnPopulateMesh(engine::VertexHelper& vh) {
    // The base class must fill the mesh first, since the next step only rewrites existing
    // vertices.
    Image::OnPopulateMesh(vh);
    WriteInfoToVertices(vh, BuildInfo());
}

}  // namespace launchercore
