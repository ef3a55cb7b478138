#pragma once
// The root of a drawn widget tree. Everything below an object with a Canvas is drawn, in
// hierarchy order (a later sibling on top). With a reference size the canvas scales to the
// window, keeping the whole reference area visible; its size in canvas units is the window's
// divided by that scale.
#include <cstdint>

#include "engine/Component.h"
#include "engine/UiMath.h"

namespace engine {

// Vertex channels beyond position, colour and uv0 that the canvas hands to shaders.
enum class ShaderChannels : uint32_t { None = 0, TexCoord1 = 1, TexCoord2 = 2, TexCoord3 = 4, Normal = 8, Tangent = 16 };
constexpr ShaderChannels operator|(ShaderChannels a, ShaderChannels b) {
    return static_cast<ShaderChannels>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr ShaderChannels operator&(ShaderChannels a, ShaderChannels b) {
    return static_cast<ShaderChannels>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr bool HasChannels(ShaderChannels set, ShaderChannels wanted) { return (set & wanted) == wanted; }

class Canvas : public Component {
public:
    ShaderChannels AdditionalShaderChannels() const { return channels_; }
    void SetAdditionalShaderChannels(ShaderChannels channels);

    // 0 x 0 (the default): one canvas unit per window pixel.
    Vector2 ReferenceSize() const { return referenceSize_; }
    void SetReferenceSize(Vector2 size);
    float ScaleFactor() const;

    // The size in canvas units and the scale of the canvas an object lies on (the window and 1
    // for an object outside any canvas).
    static Vector2 ScreenSize(const GameObject& object);
    static float ScaleFactorOf(const GameObject& object);
    // The root-most canvas above (or on) the object.
    static Canvas* RootCanvasOf(const GameObject& object);

private:
    ShaderChannels channels_ = ShaderChannels::None;
    Vector2 referenceSize_{0, 0};
};

// Fades and locks a part of the tree: its alpha multiplies every colour below it; with
// BlocksRaycasts off the pointer passes through its graphics; with Interactable off its
// selectables are disabled.
class CanvasGroup : public Component {
public:
    float Alpha() const { return alpha_; }
    void SetAlpha(float alpha);
    bool BlocksRaycasts() const { return blocksRaycasts_; }
    void SetBlocksRaycasts(bool blocks);
    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable);

    // The combined effect of the enabled groups on an object and its ancestors.
    static float AlphaOf(const GameObject& object);
    static bool RaycastsBlockedBy(const GameObject& object);  // all groups block
    static bool AllowsInteraction(const GameObject& object);  // all groups interactable

private:
    float alpha_ = 1;
    bool blocksRaycasts_ = true;
    bool interactable_ = true;
};

}  // namespace engine
