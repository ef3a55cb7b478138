#pragma once
// Lays out a text in a rectangle: explicit line breaks, word wrapping inside the width (after
// spaces, slashes and backslashes; a word wider than the width breaks between characters),
// alignment, and what does not fit shortened with an ellipsis: a line wider than the
// rectangle, or the last line that fits in its height when more follow. A scrolling text is one
// line and never shortened: its owner shifts and clips it. Positions are in the rectangle's
// units (window pixels), from the metrics given.
//
//     TextLayout layout = TextLayout::Lay("Sign-in failed. Check your e-mail.", {0, 0, 200, 40},
//                                         {14, TextAlignment::TopLeft, true}, CurrentFontMetrics());
#include <string_view>
#include <vector>

#include "engine/UiMath.h"
#include "engine/draw/FontMetrics.h"

namespace engine {

enum class TextAlignment { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

enum class TextOverflow {
    Ellipsis,  // what does not fit is shortened with "…"
    Scroll,    // one line, kept whole: its owner scrolls it and clips it to the rectangle
};

struct PlacedGlyph {
    char32_t codePoint = 0;
    float x = 0, y = 0;  // the pen: the left of the glyph's advance, the top of its line
    float advance = 0;   // to the next glyph's pen, kerning included
    int index = -1;      // the code point's index in the text; -1 for an ellipsis put in
    friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

struct TextFormat {
    float fontSize = 14;
    TextAlignment alignment = TextAlignment::TopLeft;
    bool wrap = true;
    TextOverflow overflow = TextOverflow::Ellipsis;
};

struct TextLayout {
    static constexpr char32_t Ellipsis = U'\u2026';

    std::vector<PlacedGlyph> glyphs;
    float lineHeight = 0;
    Vector2 origin;          // the pen at the start of the first line
    bool shortened = false;  // an ellipsis stands for part of the text

    static TextLayout Lay(std::string_view text, Rect rect, const TextFormat& format, IFontMetrics& metrics);

    // The pen before the code point at the index (after the last one for the text's length).
    Vector2 CaretPosition(int index) const;
    // The box of the glyphs that draw something (spaces do not); empty at the origin without any.
    Rect Bounds() const;
    // Moves every glyph sideways.
    void Shift(float dx);
};

}  // namespace engine
