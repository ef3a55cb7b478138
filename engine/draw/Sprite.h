#pragma once
// An image a graphic draws: a PNG file shipped in the resources folder. The engine only knows
// its file and pixel size; the window backend loads its pixels when it first draws it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

struct Sprite {
    std::string name;
    std::filesystem::path file;  // empty: a plain white sprite
    int width = 0, height = 0;

    // The PNG at a resources path ("ui/card", without extension), or nullptr when there is none
    // or it is not a readable PNG. Each call makes a new sprite; keep the one you need.
    static std::shared_ptr<Sprite> Load(std::string_view resourcePath);
};

}  // namespace engine
