/*
 * Builds, caches and tints the mesh of a canvas element. Setters mark the vertices dirty, and the
 * mesh is rebuilt only when CurrentMesh is next asked for, as AppendDrawItems does. The cross-fade
 * runs beside this: CrossFadeColor starts it, AdvanceFade steps it, and the result is multiplied
 * in while appending.
 */
#include "engine/ui/Graphic.h"

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/ui/UiFrame.h"

namespace engine {

void Graphic::SetColor(Color color) {
    if (color == color_) return;
    color_ = color;
    SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> material) {
    material_ = std::move(material);
    SetVerticesDirty();
}

std::shared_ptr<Material> Graphic::MaterialForRendering() const {
    auto material = GetMaterial();
    return material ? material : Material::Default();
}

bool Graphic::Raycast(Vector2 point) const { return GetPixelAdjustedRect().Contains(point); }

RectTransform& Graphic::GetRectTransform() const { return GetGameObject()->Transform(); }

Rect Graphic::GetPixelAdjustedRect() const { return GetRectTransform().PixelAdjustedRect(); }

void Graphic::SetVerticesDirty() {
    dirty_ = true;
    Scene::MarkChanged();
    // Runs over a copy, so a callback may register or unregister callbacks.
    for (auto callbacks = dirtyCallbacks_; const auto& [id, callback] : callbacks) callback();
}

int Graphic::RegisterDirtyVerticesCallback(std::function<void()> callback) {
    dirtyCallbacks_.emplace_back(++lastCallbackId_, std::move(callback));
    return lastCallbackId_;
}

void Graphic::UnregisterDirtyVerticesCallback(int id) {
    std::erase_if(dirtyCallbacks_, [id](const auto& entry) { return entry.first == id; });
}

void Graphic::CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha) {
    if (!useAlpha) target.a = fadeColor_.a;
    fadeUnscaled_ = ignoreTimeScale;
    Scene::MarkChanged();
    if (duration <= 0) {
        fadeColor_ = target;
        fadeRemaining_ = 0;
        return;
    }
    UiFrame::AddFading(*this);
    // Starts from the colour reached so far, so a fade that interrupts another does not jump.
    fadeFrom_ = fadeColor_;
    fadeTo_ = target;
    fadeDuration_ = fadeRemaining_ = duration;
}

void Graphic::AdvanceFade(float scaledDelta, float unscaledDelta) {
    if (fadeRemaining_ <= 0) return;
    fadeRemaining_ -= fadeUnscaled_ ? unscaledDelta : scaledDelta;
    if (fadeRemaining_ <= 0) {
        fadeRemaining_ = 0;
        fadeColor_ = fadeTo_;
    } else {
        // With a duration of 0.2 and 0.15 left, the weight is 1 - 0.15 / 0.2 = 0.25. The divisor
        // is above zero here, because only a positive duration sets a remaining time.
        fadeColor_ = Color::Lerp(fadeFrom_, fadeTo_, 1 - fadeRemaining_ / fadeDuration_);
    }
}

Color Graphic::DrawnColor() const {
    Color c = color_ * fadeColor_;
    c.a *= CanvasGroup::AlphaOf(*GetGameObject());
    return c;
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    vh.AddRect(GetPixelAdjustedRect(), color_);
}

const Mesh& Graphic::CurrentMesh() {
    Rect rect = GetPixelAdjustedRect();
    // The rect is compared too, because it can change without the vertices being marked dirty. The
    // flag is cleared before the rebuild, so a mark set during OnPopulateMesh lasts until the next
    // call.
    if (dirty_ || !(rect == meshRect_)) {
        dirty_ = false;
        meshRect_ = rect;
        VertexHelper vh;
        OnPopulateMesh(vh);
        vh.FillMesh(mesh_);
    }
    return mesh_;
}

void Graphic::AppendDrawItems(DrawList& list, float scale) {
    // The cross-fade colour and group alpha apply here, so a fade or a group rebuilds no mesh.
    const Mesh& mesh = CurrentMesh();
    if (mesh.vertices.empty()) return;
    Color tint = fadeColor_;
    tint.a *= CanvasGroup::AlphaOf(*GetGameObject());
    DrawItem item;
    item.material = MaterialForRendering();
    item.sprite = MainTexture();
    // A copy, so scaling and tinting leave the cached mesh in canvas units and in its own colours.
    item.mesh = mesh;
    for (auto& v : item.mesh.vertices) {
        v.position = {v.position.x * scale, v.position.y * scale, v.position.z * scale};
        v.color = v.color * tint;
    }
    list.items.push_back(std::move(item));
}

}  // namespace engine
