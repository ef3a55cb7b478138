#include "engine/ui/Text.h"

#include "engine/GameObject.h"
#include "engine/ui/Canvas.h"

namespace engine {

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

void Text::SetCaret(int caret, int selectionStart, int selectionEnd) {
    caret_ = caret;
    selectionStart_ = selectionStart;
    selectionEnd_ = selectionEnd;
    SetVerticesDirty();
}

void Text::AppendDrawItems(DrawList& list, float scale) {
    CurrentMesh();  // clears the dirty mark
    if (text_.empty() && caret_ < 0) return;
    Rect r = GetPixelAdjustedRect();
    DrawItem item;
    item.isText = true;
    item.material = MaterialForRendering();
    item.text = {text_, {r.x * scale, r.y * scale, r.width * scale, r.height * scale}, fontSize_ * scale,
                 DrawnColor(), alignment_, wrap_, caret_, selectionStart_, selectionEnd_};
    list.items.push_back(std::move(item));
}

}  // namespace engine
