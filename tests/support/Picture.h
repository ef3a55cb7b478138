#pragma once
// A PNG file read back (a screenshot the window backend wrote), pixel by pixel. Header-only:
// only tests that link SDL2_image (through engine_render) include it.
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>

#include "engine/UiMath.h"

namespace testsupport {

struct Rgb {
    int r, g, b;
    static Rgb Of(unsigned hex) { return {static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF), static_cast<int>(hex & 0xFF)}; }
    int Distance(Rgb o) const { return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b); }
    friend bool operator==(Rgb, Rgb) = default;
};

class Picture {
public:
    explicit Picture(const std::filesystem::path& file) {
        if (SDL_Surface* loaded = IMG_Load(file.c_str())) {
            surface_ = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(loaded);
        }
    }
    ~Picture() {
        if (surface_) SDL_FreeSurface(surface_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool Loaded() const { return surface_ != nullptr; }
    int Width() const { return surface_->w; }
    int Height() const { return surface_->h; }
    Rgb At(float x, float y) const {
        auto* p = static_cast<const uint8_t*>(surface_->pixels) + static_cast<int>(y) * surface_->pitch + static_cast<int>(x) * 4;
        return {p[0], p[1], p[2]};
    }
    // Pixels of the rect that differ clearly from the colour.
    int CountDiffering(engine::Rect r, Rgb from) const {
        int n = 0;
        for (float y = r.y; y < r.YMax(); ++y)
            for (float x = r.x; x < r.XMax(); ++x)
                if (At(x, y).Distance(from) > 60) ++n;
        return n;
    }

private:
    SDL_Surface* surface_ = nullptr;
};

}  // namespace testsupport
