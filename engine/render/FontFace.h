#pragma once
// The font texts are drawn in (DejaVu Sans, through SDL2_ttf): its faces by pixel size and the
// metrics texts are laid out with. Needs no window: a headless test measures texts with it.
#include <SDL_ttf.h>

#include <filesystem>
#include <map>
#include <utility>

#include "engine/draw/FontMetrics.h"

namespace engine::render {

class FontFace final : public IFontMetrics {
public:
    // Throws std::runtime_error when the font cannot be opened.
    explicit FontFace(std::filesystem::path file);
    ~FontFace() override;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Drawn pixels per window pixel (HiDPI); 1 at first. Metrics are those of the drawn size.
    float PixelScale() const { return pixelScale_; }
    void SetPixelScale(float scale);
    // The whole pixel size a font size in window pixels is drawn at.
    int PixelSize(float fontSize) const;
    TTF_Font* AtPixelSize(int pixelSize);

    float Advance(char32_t codePoint, float fontSize) override;
    float Kerning(char32_t left, char32_t right, float fontSize) override;
    float LineHeight(float fontSize) override;

private:
    std::filesystem::path file_;
    std::map<int, TTF_Font*> faces_;
    std::map<std::pair<char32_t, int>, int> advances_;
    float pixelScale_ = 1;
};

}  // namespace engine::render
