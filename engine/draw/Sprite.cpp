/*
 * Turns a resources path into a sprite by finding the image file and reading only its first 24
 * bytes for the size. No pixels are decoded here, so damage further into the file goes unnoticed.
 */
#include "engine/draw/Sprite.h"

#include <array>
#include <cstring>
#include <fstream>

#include "engine/Resources.h"

namespace engine {
namespace {

// Width and height from a PNG's header chunk (signature, IHDR length and type, two big-endian
// 32-bit numbers); false for anything else.
bool PngSize(const std::filesystem::path& file, int& width, int& height) {
    // Eight signature bytes, four of length, four of type, then width at 16 and height at 20.
    std::array<unsigned char, 24> head{};
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(head.data(), signature, sizeof signature) != 0 || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
        return false;
    // Bytes 0, 0, 1, 44 give 256 + 44 = 300. A set top bit makes the number negative, which the
    // last check refuses.
    auto be32 = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    width = be32(16);
    height = be32(20);
    return width > 0 && height > 0;
}

}  // namespace

std::shared_ptr<Sprite> Sprite::Load(std::string_view resourcePath) {
    auto file = Resources::FindFile(resourcePath, Resources::AssetKind::Image);
    if (!file) return nullptr;
    auto sprite = std::make_shared<Sprite>();
    if (!PngSize(*file, sprite->width, sprite->height)) return nullptr;
    sprite->name = file->stem().string();
    sprite->file = *file;
    return sprite;
}

}  // namespace engine
