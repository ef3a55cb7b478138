/*
 * Loads the sprite in a static's initializer, so later calls return the same pointer without
 * loading or warning again.
 */
#include "launchercore/app/DefaultSpriteCache.h"

#include "engine/Debug.h"

namespace launchercore::DefaultSpriteCache {

const std::shared_ptr<engine::Sprite>& Sprite() {
    static const std::shared_ptr<engine::Sprite> sprite = [] {
        auto loaded = engine::Sprite::Load(ResourcePath);
        if (loaded) return loaded;
        engine::Debug::LogWarning(std::string("no default sprite at ") + ResourcePath + "; rounded images draw plain white");
        auto white = std::make_shared<engine::Sprite>();
        white->name = "white";
        return white;
    }();
    return sprite;
}

// Compares pointers, not pictures: the white fallback counts as the default, null does not.
bool IsDefault(const std::shared_ptr<engine::Sprite>& sprite) { return sprite && sprite == Sprite(); }

}  // namespace launchercore::DefaultSpriteCache
