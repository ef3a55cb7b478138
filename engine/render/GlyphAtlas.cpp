/*
 * Caches glyphs in two stages: a miss in Get rasterizes the glyph, reserves a cell through Place
 * and copies its coverage into pixels_ in memory, and Upload later sends that buffer to OpenGL if
 * anything was added. Upload therefore has to run after a frame's Get calls and before its text is
 * drawn. Cells never move once placed, so cached coordinates stay valid while the atlas grows.
 */
#include "engine/render/GlyphAtlas.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "engine/Debug.h"

namespace engine::render {

GlyphAtlas::~GlyphAtlas() {
    if (texture_) glDeleteTextures(1, &texture_);
}

// Fills the current shelf left to right and opens a new one below its tallest cell when the row is
// full, with one pixel between cells so linear filtering does not pick up a neighbour. A cell 20
// high at shelfY_ 63 needs 84 rows, so a height of 64 doubles to 128.
bool GlyphAtlas::Place(int width, int height, int& x, int& y) {
    if (width + 1 > Width) return false;
    if (shelfX_ + width + 1 > Width) {
        shelfX_ = 0;
        shelfY_ += shelfHeight_ + 1;
        shelfHeight_ = 0;
    }
    int needed = shelfY_ + height + 1;
    if (needed > MaxHeight) return false;
    if (needed > height_) {
        int grown = std::max(height_, 64);
        while (grown < needed) grown *= 2;
        height_ = std::min(grown, MaxHeight);
        // The row width is fixed, so growing keeps existing cells at their offsets and adds zeroed
        // rows below.
        pixels_.resize(static_cast<std::size_t>(Width) * height_);
    }
    x = shelfX_, y = shelfY_;
    shelfX_ += width + 1;
    shelfHeight_ = std::max(shelfHeight_, height);
    return true;
}

const Glyph& GlyphAtlas::Get(char32_t codePoint, int pixelSize) {
    auto key = std::make_pair(codePoint, pixelSize);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    Glyph glyph;
    TTF_Font* face = font_.AtPixelSize(pixelSize);
    int minX = 0, maxX, minY, maxY, advance;
    // SDL_ttf's cell starts at the pen, or at the glyph's left edge when that lies left of it
    // (the tail of a "j").
    if (TTF_GlyphMetrics32(face, codePoint, &minX, &maxX, &minY, &maxY, &advance) == 0) glyph.left = std::min(0, minX);
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* rendered = codePoint > U' ' ? TTF_RenderGlyph32_Blended(face, codePoint, white) : nullptr;
    SDL_Surface* rgba = rendered ? SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0) : nullptr;
    if (rendered) SDL_FreeSurface(rendered);
    if (rgba) {
        if (Place(rgba->w, rgba->h, glyph.x, glyph.y)) {
            for (int row = 0; row < rgba->h; ++row) {
                const uint8_t* source = static_cast<const uint8_t*>(rgba->pixels) + row * rgba->pitch;
                // Taken after Place, whose resize may move the buffer.
                uint8_t* target = &pixels_[static_cast<std::size_t>(glyph.y + row) * Width + glyph.x];
                for (int column = 0; column < rgba->w; ++column) target[column] = source[column * 4 + 3];
            }
            glyph.width = rgba->w;
            glyph.height = rgba->h;
            dirty_ = true;
        } else {
            Debug::LogWarning("the glyph atlas is full; further glyphs are not drawn");
        }
        SDL_FreeSurface(rgba);
    }
    // Blank and failed glyphs are cached too, with width 0, so they are not tried again. Later
    // insertions into the map leave the returned reference valid.
    return glyphs_[key] = glyph;
}

unsigned GlyphAtlas::Texture() {
    if (!texture_) {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return texture_;
}

void GlyphAtlas::Upload() {
    if (dirty_ && height_ > 0) {
        glBindTexture(GL_TEXTURE_2D, Texture());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A changed height needs new texture storage; otherwise the existing storage is
        // overwritten in full.
        if (textureHeight_ != height_) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, Width, height_, 0, GL_RED, GL_UNSIGNED_BYTE, pixels_.data());
            textureHeight_ = height_;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width, height_, GL_RED, GL_UNSIGNED_BYTE, pixels_.data());
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    dirty_ = false;
}

}  // namespace engine::render
