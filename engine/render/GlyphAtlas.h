#pragma once
// Glyphs rasterized with SDL2_ttf (DejaVu Sans) into one texture, packed in shelves, kept for
// the run. A glyph is keyed by code point and pixel size.
#include <SDL_ttf.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

namespace engine::render {

struct Glyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // in the atlas texture
    int width = 0, height = 0;            // the glyph's cell in pixels (line height high)
    int advance = 0;
};

class GlyphAtlas {
public:
    static constexpr int Size = 2048;

    // Throws std::runtime_error when the font cannot be opened.
    explicit GlyphAtlas(std::filesystem::path font);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    const Glyph& Get(char32_t codePoint, int pixelSize);
    int LineHeight(int pixelSize);
    // The OpenGL texture (alpha coverage in RGBA), uploaded with any new glyphs.
    unsigned Texture();

private:
    TTF_Font* Font(int pixelSize);

    std::filesystem::path fontFile_;
    std::map<int, TTF_Font*> fonts_;
    std::map<std::pair<char32_t, int>, Glyph> glyphs_;
    std::unique_ptr<uint8_t[]> pixels_;  // RGBA
    int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
    unsigned texture_ = 0;
    bool dirty_ = true;
};

}  // namespace engine::render
