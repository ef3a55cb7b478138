/*
 * Holds the fixed set of shaders and the default material, both built on first use and then
 * shared, so each lookup of a registered name gives the same object.
 */
#include "engine/draw/Shader.h"

#include <array>

namespace engine {

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
    static const std::array<std::shared_ptr<Shader>, 2> shaders = {std::make_shared<Shader>(DefaultName),
                                                                   std::make_shared<Shader>(RoundedImageName)};
    for (const auto& shader : shaders)
        if (shader->Name() == name) return shader;
    return nullptr;
}

const std::shared_ptr<Material>& Material::Default() {
    static const auto material = std::make_shared<Material>(Shader::Find(Shader::DefaultName), "Default UI Material");
    return material;
}

}  // namespace engine
