#include "engine/render/GlyphAtlas.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cstring>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/render/GlTexture.h"

namespace engine::render {

GlyphAtlas::GlyphAtlas(std::filesystem::path font) : fontFile_(std::move(font)), pixels_(new uint8_t[Size * Size * 4]()) {
    if (!TTF_WasInit() && TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
    Font(14);
    // A white texel at (0, 0) for rectangles drawn with the atlas bound (selections, carets).
    std::memset(pixels_.get(), 0xFF, 4);
}

GlyphAtlas::~GlyphAtlas() {
    for (auto& [size, font] : fonts_) TTF_CloseFont(font);
    if (texture_) glDeleteTextures(1, &texture_);
}

TTF_Font* GlyphAtlas::Font(int pixelSize) {
    auto it = fonts_.find(pixelSize);
    if (it != fonts_.end()) return it->second;
    TTF_Font* font = TTF_OpenFont(fontFile_.c_str(), pixelSize);
    if (!font) throw std::runtime_error("cannot open the font " + fontFile_.string() + ": " + TTF_GetError());
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    return fonts_[pixelSize] = font;
}

int GlyphAtlas::LineHeight(int pixelSize) { return TTF_FontLineSkip(Font(pixelSize)); }

const Glyph& GlyphAtlas::Get(char32_t codePoint, int pixelSize) {
    auto key = std::make_pair(codePoint, pixelSize);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    TTF_Font* font = Font(pixelSize);
    Glyph glyph;
    int minX, maxX, minY, maxY, advance = 0;
    if (TTF_GlyphMetrics32(font, codePoint, &minX, &maxX, &minY, &maxY, &advance) == 0) glyph.advance = advance;
    SDL_Surface* rendered = codePoint > U' ' ? TTF_RenderGlyph32_Blended(font, codePoint, SDL_Color{255, 255, 255, 255}) : nullptr;
    if (rendered) {
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0);
        SDL_FreeSurface(rendered);
        if (rgba && rgba->w < Size - 2 && rgba->h < Size - 2) {
            if (shelfX_ + rgba->w + 1 >= Size) {
                shelfX_ = 1;
                shelfY_ += shelfHeight_ + 1;
                shelfHeight_ = 0;
            }
            if (shelfY_ + rgba->h + 1 < Size) {
                for (int y = 0; y < rgba->h; ++y)
                    std::memcpy(&pixels_[((shelfY_ + y) * Size + shelfX_) * 4],
                                static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch, rgba->w * 4);
                glyph.width = rgba->w;
                glyph.height = rgba->h;
                glyph.u0 = static_cast<float>(shelfX_) / Size;
                glyph.v0 = static_cast<float>(shelfY_) / Size;
                glyph.u1 = static_cast<float>(shelfX_ + rgba->w) / Size;
                glyph.v1 = static_cast<float>(shelfY_ + rgba->h) / Size;
                shelfX_ += rgba->w + 1;
                shelfHeight_ = std::max(shelfHeight_, rgba->h);
                dirty_ = true;
            } else {
                Debug::LogWarning("the glyph atlas is full; further glyphs are not drawn");
            }
        }
        if (rgba) SDL_FreeSurface(rgba);
    }
    return glyphs_[key] = glyph;
}

unsigned GlyphAtlas::Texture() {
    if (!texture_) {
        texture_ = CreateTexture(Size, Size, pixels_.get());
        dirty_ = false;
    } else if (dirty_) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Size, Size, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.get());
        dirty_ = false;
    }
    return texture_;
}

}  // namespace engine::render
