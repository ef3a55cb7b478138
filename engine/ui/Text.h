#pragma once
// A text on the canvas: UTF-8, a font size in canvas units, an alignment in its rect, optional
// word wrapping, and what happens to what does not fit (TextLayout): shortened with an ellipsis,
// or, for the text an input field edits, scrolled so the caret stays in view and clipped to the
// rect while the field has its caret (and shortened again once it has not). The toolkit lays it
// out with the render backend's font metrics; the backend draws the glyphs (DejaVu Sans).
#include <string>

#include "engine/draw/TextLayout.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ITextElement.h"

namespace engine {

class Text : public Graphic, public ITextElement {
public:
    Text() { SetRaycastTarget(false); }

    const std::string& GetText() const { return text_; }
    void SetText(std::string text) override;
    float FontSize() const { return fontSize_; }
    void SetFontSize(float size);
    TextAlignment Alignment() const { return alignment_; }
    void SetAlignment(TextAlignment alignment);
    bool Wrapping() const { return wrap_; }
    void SetWrapping(bool wrap);
    void SetOverflow(TextOverflow overflow);
    // The caret (a code-point index, -1: none) and a selected code-point range; set by the
    // input field that edits this text.
    void SetCaret(int caret, int selectionStart = 0, int selectionEnd = 0);

    void AppendDrawItems(DrawList& list, float scale) override;

protected:
    void OnPopulateMesh(VertexHelper& vh) override { vh.Clear(); }

private:
    float ScrollToCaret(const TextLayout& layout, float width, float scale);

    std::string text_;
    float fontSize_ = 14;
    TextAlignment alignment_ = TextAlignment::TopLeft;
    bool wrap_ = true;
    TextOverflow overflow_ = TextOverflow::Ellipsis;
    int caret_ = -1, selectionStart_ = 0, selectionEnd_ = 0;
    float scroll_ = 0;  // how far a scrolling text is shifted left, in canvas units
};

}  // namespace engine
