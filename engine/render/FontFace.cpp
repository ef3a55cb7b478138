/*
 * Measures text with the font opened at the pixel size it is drawn at, then divides by the pixel
 * scale to answer in window pixels. Faces are opened on demand, kept per pixel size and closed
 * with this object, so callers of AtPixelSize must not close them.
 */
#include "engine/render/FontFace.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace engine::render {

FontFace::FontFace(std::filesystem::path file) : file_(std::move(file)) {
    if (!TTF_WasInit() && TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
    AtPixelSize(14);  // fails early on a font that cannot be opened
}

FontFace::~FontFace() {
    for (auto& [size, face] : faces_) TTF_CloseFont(face);
}

void FontFace::SetPixelScale(float scale) { pixelScale_ = scale > 0 ? scale : 1; }

// At scale 1.5 a font size of 14 becomes 21; at 1.25, 13 gives 16.25 and so 16. Never below 1.
int FontFace::PixelSize(float fontSize) const { return std::max(1, static_cast<int>(std::lround(fontSize * pixelScale_))); }

TTF_Font* FontFace::AtPixelSize(int pixelSize) {
    auto it = faces_.find(pixelSize);
    if (it != faces_.end()) return it->second;
    TTF_Font* face = TTF_OpenFont(file_.c_str(), pixelSize);
    if (!face) throw std::runtime_error("cannot open the font " + file_.string() + ": " + TTF_GetError());
    TTF_SetFontHinting(face, TTF_HINTING_LIGHT);
    return faces_[pixelSize] = face;
}

float FontFace::Advance(char32_t codePoint, float fontSize) {
    int size = PixelSize(fontSize);
    // Keyed by pixel size, not font size, so entries stay valid when the scale changes.
    auto key = std::make_pair(codePoint, size);
    auto it = advances_.find(key);
    if (it == advances_.end()) {
        int minX, maxX, minY, maxY, advance = 0;
        // A glyph without metrics is remembered with advance 0 and does not move the pen.
        if (TTF_GlyphMetrics32(AtPixelSize(size), codePoint, &minX, &maxX, &minY, &maxY, &advance) != 0) advance = 0;
        it = advances_.emplace(key, advance).first;
    }
    return static_cast<float>(it->second) / pixelScale_;
}

float FontFace::Kerning(char32_t left, char32_t right, float fontSize) {
    return static_cast<float>(TTF_GetFontKerningSizeGlyphs32(AtPixelSize(PixelSize(fontSize)), left, right)) / pixelScale_;
}

float FontFace::LineHeight(float fontSize) {
    return static_cast<float>(TTF_FontLineSkip(AtPixelSize(PixelSize(fontSize)))) / pixelScale_;
}

}  // namespace engine::render
