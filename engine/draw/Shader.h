#pragma once
// Shaders are found by name; the window backend holds a program for each name registered here.
// Materials name a shader; graphics that share a material are drawn in one batch.
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Shader {
public:
    // The engine's own shaders: sprites and text, and rounded rectangles whose shape travels in
    // the vertices' uv1..uv3 channels.
    static constexpr const char* DefaultName = "UI/Default";
    static constexpr const char* RoundedImageName = "UI/RoundedImage";

    // The shader of that name, or nullptr when no shader has it.
    static std::shared_ptr<Shader> Find(std::string_view name);

    const std::string& Name() const { return name_; }
    explicit Shader(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

class Material {
public:
    explicit Material(std::shared_ptr<Shader> shader, std::string name = {})
        : shader_(std::move(shader)), name_(std::move(name)) {}
    const std::shared_ptr<Shader>& GetShader() const { return shader_; }
    const std::string& Name() const { return name_; }

    // The material of graphics that set none.
    static const std::shared_ptr<Material>& Default();

private:
    std::shared_ptr<Shader> shader_;
    std::string name_;
};

}  // namespace engine
