#pragma once
// An RGBA texture with linear filtering, clamped at its edges; answers its OpenGL name.
namespace engine::render {

unsigned CreateTexture(int width, int height, const void* rgba);

}  // namespace engine::render
