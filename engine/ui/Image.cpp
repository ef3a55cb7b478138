/*
 * Draws one quad over its rect, shrunk and centred to the sprite's proportions when asked; the
 * setters mark the mesh dirty only on a real change.
 */
#include "engine/ui/Image.h"

namespace engine {

void Image::SetSprite(std::shared_ptr<Sprite> sprite) {
    if (sprite == sprite_) return;
    sprite_ = std::move(sprite);
    SetVerticesDirty();
}

void Image::SetPreserveAspect(bool preserve) {
    if (preserve == preserveAspect_) return;
    preserveAspect_ = preserve;
    SetVerticesDirty();
}

void Image::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    Rect rect = GetPixelAdjustedRect();
    // Zero sizes are skipped, as the ratios divide by heights. A 200x100 sprite has ratio 2: a
    // 300x100 rect gives a quad 200 wide, offset by 50; a 100x100 rect gives one 50 high, offset
    // by 25.
    if (preserveAspect_ && sprite_ && sprite_->width > 0 && sprite_->height > 0 && rect.width > 0 && rect.height > 0) {
        float spriteRatio = static_cast<float>(sprite_->width) / sprite_->height;
        if (rect.width / rect.height > spriteRatio) {
            float w = rect.height * spriteRatio;
            rect = {rect.x + (rect.width - w) / 2, rect.y, w, rect.height};
        } else {
            float h = rect.width / spriteRatio;
            rect = {rect.x, rect.y + (rect.height - h) / 2, rect.width, h};
        }
    }
    vh.AddRect(rect, GetColor());
}

}  // namespace engine
