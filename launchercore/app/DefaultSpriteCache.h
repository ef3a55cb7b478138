#pragma once
// The sprite a rounded image draws when it is given none: loaded once from the resources and
// kept for the run (a plain white sprite when the resource is missing).
#include <memory>

#include "engine/draw/Sprite.h"

namespace launchercore::DefaultSpriteCache {

inline constexpr const char* ResourcePath = "ui/rounded-default";

const std::shared_ptr<engine::Sprite>& Sprite();
bool IsDefault(const std::shared_ptr<engine::Sprite>& sprite);

}  // namespace launchercore::DefaultSpriteCache
