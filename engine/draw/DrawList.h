#pragma once
// What a frame shows: the canvases' graphics and the immediate-mode GUI, in drawing order, in
// window pixels (before the display's HiDPI scale). Texts come laid out (TextLayout, with the
// render backend's font metrics); every item may be clipped to a rectangle. The render backend
// draws the list; the player hands it over only when it differs from the last one drawn.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/draw/Shader.h"
#include "engine/draw/Sprite.h"
#include "engine/draw/TextLayout.h"
#include "engine/draw/VertexHelper.h"

namespace engine {

struct TextRun {
    std::string text;  // UTF-8, as given
    Rect rect;         // the box it is laid out in
    float fontSize = 14;
    Color color;
    std::vector<PlacedGlyph> glyphs;
    float lineHeight = 0;
    std::vector<Rect> selection;  // drawn behind the glyphs
    std::optional<Rect> caret;    // drawn over them
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The clip of an item that is not clipped.
inline constexpr Rect Unclipped{-1.0e9f, -1.0e9f, 2.0e9f, 2.0e9f};

struct DrawItem {
    std::shared_ptr<Material> material;  // never null for a mesh
    std::shared_ptr<Sprite> sprite;      // null: plain white
    Mesh mesh;                           // empty for a text run
    TextRun text;
    bool isText = false;
    Rect clip = Unclipped;  // nothing of the item shows outside it
    friend bool operator==(const DrawItem&, const DrawItem&) = default;
};

struct DrawList {
    std::vector<DrawItem> items;
    friend bool operator==(const DrawList&, const DrawList&) = default;
};

}  // namespace engine
