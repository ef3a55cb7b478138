/*
 * Walks an object's tree depth first, inactive objects included, and asks each graphic for its
 * current mesh during the call.
 */
#include "engine/ui/LayoutRebuilder.h"

#include "engine/ui/Graphic.h"

namespace engine::LayoutRebuilder {

void ForceRebuildLayoutImmediate(GameObject& root) {
    for (const auto& component : root.Components())
        if (auto* graphic = dynamic_cast<Graphic*>(component.Get())) graphic->CurrentMesh();
    for (const auto& child : root.Children()) ForceRebuildLayoutImmediate(*child);
}

}  // namespace engine::LayoutRebuilder
