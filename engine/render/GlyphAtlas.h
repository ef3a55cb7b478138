#pragma once
// Glyphs rasterized with SDL2_ttf into one coverage texture (one byte per pixel), packed in
// shelves and kept for the run. The atlas starts small and doubles its height when a glyph no
// longer fits, so a run pays only for the glyphs it draws. A glyph is keyed by code point and
// pixel size.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/render/FontFace.h"

namespace engine::render {

struct Glyph {
    int x = 0, y = 0, width = 0, height = 0;  // its cell in the atlas (line height high); 0 wide: nothing drawn
    int left = 0;                              // the cell's left edge from the pen (a negative left bearing)
};

class GlyphAtlas {
public:
    static constexpr int Width = 512;
    static constexpr int MaxHeight = 4096;

    explicit GlyphAtlas(FontFace& font) : font_(font) {}
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    const Glyph& Get(char32_t codePoint, int pixelSize);
    int Height() const { return height_; }
    // The OpenGL texture (coverage in its red channel); Upload sends it the glyphs added since.
    // Both need a current context.
    unsigned Texture();
    void Upload();

private:
    // Finds room for a cell, growing the atlas when needed; false when it is full.
    bool Place(int width, int height, int& x, int& y);

    FontFace& font_;
    std::map<std::pair<char32_t, int>, Glyph> glyphs_;
    std::vector<uint8_t> pixels_;
    int height_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    unsigned texture_ = 0;
    int textureHeight_ = 0;
    bool dirty_ = false;
};

}  // namespace engine::render
