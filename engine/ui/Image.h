#pragma once
// A graphic that draws a sprite (or a plain rectangle in its colour when it has none).
#include "engine/ui/Graphic.h"

namespace engine {

class Image : public Graphic {
public:
    std::shared_ptr<Sprite> GetSprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Sprite> sprite);
    // Keeps the sprite's width-to-height ratio, centred in the rect.
    bool PreserveAspect() const { return preserveAspect_; }
    void SetPreserveAspect(bool preserve);

    std::shared_ptr<Sprite> MainTexture() const override { return sprite_; }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    std::shared_ptr<Sprite> sprite_;
    bool preserveAspect_ = false;
};

}  // namespace engine
