#include "engine/ui/Text.h"

#include <algorithm>
#include <limits>

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/draw/FontMetrics.h"

namespace engine {
namespace {

Rect Scaled(Rect r, float scale) { return {r.x * scale, r.y * scale, r.width * scale, r.height * scale}; }

}  // namespace

void Text::SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    SetVerticesDirty();
}

void Text::SetFontSize(float size) {
    fontSize_ = size;
    SetVerticesDirty();
}

void Text::SetAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    SetVerticesDirty();
}

void Text::SetWrapping(bool wrap) {
    wrap_ = wrap;
    SetVerticesDirty();
}

void Text::SetOverflow(TextOverflow overflow) {
    overflow_ = overflow;
    SetVerticesDirty();
}

void Text::SetCaret(int caret, int selectionStart, int selectionEnd) {
    caret_ = caret;
    selectionStart_ = selectionStart;
    selectionEnd_ = selectionEnd;
    SetVerticesDirty();
}

// Scrolls as little as keeps the caret inside the width (a pixel left for the caret itself);
// without a caret the text shows from its start. Answers the shift in the layout's units.
float Text::ScrollToCaret(const TextLayout& layout, float width, float scale) {
    if (caret_ < 0) return scroll_ = 0;
    float caret = layout.CaretPosition(caret_).x - layout.origin.x;
    float end = layout.CaretPosition(std::numeric_limits<int>::max()).x - layout.origin.x;
    float room = std::max(0.0f, width - 1);
    float shift = std::clamp(std::clamp(scroll_ * scale, caret - room, caret), 0.0f, std::max(0.0f, end - room));
    scroll_ = shift / scale;
    return shift;
}

void Text::AppendDrawItems(DrawList& list, float scale) {
    CurrentMesh();  // clears the dirty mark
    if (text_.empty() && caret_ < 0) return;
    const Rect r = Scaled(GetPixelAdjustedRect(), scale);
    // A field's text scrolls while it is edited; otherwise what does not fit ends in an ellipsis.
    const TextOverflow overflow = overflow_ == TextOverflow::Scroll && caret_ < 0 ? TextOverflow::Ellipsis : overflow_;
    TextLayout layout = TextLayout::Lay(text_, r, {fontSize_ * scale, alignment_, wrap_, overflow}, CurrentFontMetrics());
    DrawItem item;
    item.isText = true;
    item.material = MaterialForRendering();
    if (overflow_ == TextOverflow::Scroll) {
        layout.Shift(-ScrollToCaret(layout, r.width, scale));
        item.clip = r;
    }
    std::vector<Rect> selected;
    for (const PlacedGlyph& glyph : layout.glyphs)
        if (glyph.index >= selectionStart_ && glyph.index < selectionEnd_)
            selected.push_back({glyph.x, glyph.y, glyph.advance, layout.lineHeight});
    std::optional<Rect> caret;
    if (caret_ >= 0) {
        Vector2 at = layout.CaretPosition(caret_);
        caret = Rect{at.x, at.y, 1, layout.lineHeight};
    }
    item.text = {text_, r, fontSize_ * scale, DrawnColor(), std::move(layout.glyphs), layout.lineHeight,
                 std::move(selected), caret};
    list.items.push_back(std::move(item));
}

}  // namespace engine
