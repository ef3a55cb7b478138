#pragma once
// Base of everything drawn on a canvas: a colour, a material, whether the pointer can hit it,
// and the mesh it builds (rebuilt when its vertices are marked dirty or its rect changes).
//
// Subclasses override OnPopulateMesh. The colour shown is Color() times the cross-fade colour
// (CrossFadeColor animates it, as selectables do for their states) times the alpha of the
// canvas groups above.
#include <functional>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/Shader.h"
#include "engine/draw/VertexHelper.h"

namespace engine {

class Graphic : public Component {
public:
    Color GetColor() const { return color_; }
    void SetColor(Color color);

    // The material set on this graphic (nullptr: none).
    virtual std::shared_ptr<Material> GetMaterial() const { return material_; }
    virtual void SetMaterial(std::shared_ptr<Material> material);
    // What it is drawn with: its material, else the default one.
    std::shared_ptr<Material> MaterialForRendering() const;
    // The sprite drawn (nullptr: plain white).
    virtual std::shared_ptr<Sprite> MainTexture() const { return nullptr; }

    bool RaycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(bool target) { raycastTarget_ = target; }
    // Whether a point in canvas units lies on it.
    virtual bool Raycast(Vector2 point) const;

    RectTransform& GetRectTransform() const;
    Rect GetPixelAdjustedRect() const;

    // Marks the mesh for rebuilding and raises the dirty-vertices notification.
    void SetVerticesDirty();
    void SetAllDirty() { SetVerticesDirty(); }
    bool IsVerticesDirty() const { return dirty_; }
    int RegisterDirtyVerticesCallback(std::function<void()> callback);
    void UnregisterDirtyVerticesCallback(int id);

    // Animates the cross-fade colour to the target over the duration (0: at once). Without
    // useAlpha the alpha stays as it is.
    void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha);
    Color CrossFadeColorNow() const { return fadeColor_; }
    bool IsFading() const { return fadeRemaining_ > 0; }
    // The colour as drawn now: Color() x cross-fade colour x canvas-group alpha.
    Color DrawnColor() const;

    // The current mesh in canvas units, rebuilt first when needed.
    const Mesh& CurrentMesh();

    // Frame step of the toolkit: advances the cross-fade.
    void AdvanceFade(float scaledDelta, float unscaledDelta);
    // Adds what it draws to the frame's list (scale: canvas units to window pixels).
    virtual void AppendDrawItems(DrawList& list, float scale);

protected:
    // Default: one quad over the pixel-adjusted rect in the graphic's colour.
    virtual void OnPopulateMesh(VertexHelper& vh);
    void OnEnable() override { SetAllDirty(); }
    void OnDisable() override { SetAllDirty(); }
    void OnTransformParentChanged() override { SetAllDirty(); }

private:
    Color color_;
    std::shared_ptr<Material> material_;
    bool raycastTarget_ = true;
    bool dirty_ = true;
    Mesh mesh_;
    Rect meshRect_;
    std::vector<std::pair<int, std::function<void()>>> dirtyCallbacks_;
    int lastCallbackId_ = 0;
    Color fadeColor_, fadeFrom_, fadeTo_;
    float fadeDuration_ = 0, fadeRemaining_ = 0;
    bool fadeUnscaled_ = true;
};

}  // namespace engine
