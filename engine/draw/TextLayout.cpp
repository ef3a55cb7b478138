#include "engine/draw/TextLayout.h"

#include <cmath>

#include "engine/draw/Utf8Text.h"

namespace engine {
namespace {

struct Item {
    char32_t codePoint;
    int index;
};
using Line = std::vector<Item>;

// Not after a hyphen: "E-" at a line's end and "Mail" on the next read badly.
bool BreaksAfter(char32_t c) { return c == U' ' || c == U'/' || c == U'\\'; }

class Measure {
public:
    Measure(IFontMetrics& metrics, float fontSize) : metrics_(metrics), size_(fontSize) {}

    // The pen's step after line[i], with the kerning towards the next code point.
    float Step(const Line& line, std::size_t i) const {
        float step = metrics_.Advance(line[i].codePoint, size_);
        if (i + 1 < line.size()) step += metrics_.Kerning(line[i].codePoint, line[i + 1].codePoint, size_);
        return step;
    }
    // Widths of every prefix of the line without its trailing spaces: widths[k] for line[0..k).
    std::vector<float> PrefixWidths(const Line& line) const {
        std::vector<float> widths(line.size() + 1, 0);
        float pen = 0, inked = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            float end = pen + metrics_.Advance(line[i].codePoint, size_);
            pen += Step(line, i);
            if (line[i].codePoint != U' ') inked = end;
            widths[i + 1] = inked;
        }
        return widths;
    }
    float Width(const Line& line) const { return PrefixWidths(line).back(); }
    float Advance(char32_t c) const { return metrics_.Advance(c, size_); }

private:
    IFontMetrics& metrics_;
    float size_;
};

// Greedy wrapping of one paragraph: a line ends after its last break opportunity that fits; a
// word wider than the width breaks before the character that does not fit. The spaces a line
// ends with are dropped.
void Wrap(const Line& paragraph, float width, const Measure& measure, std::vector<Line>& lines) {
    Line current;
    std::size_t lastBreak = 0;  // position after the last break opportunity (0: none)
    for (const Item& item : paragraph) {
        current.push_back(item);
        while (item.codePoint != U' ' && current.size() > 1 && measure.Width(current) > width + 0.01f) {
            std::size_t split = lastBreak > 0 ? lastBreak : current.size() - 1;
            Line next(current.begin() + static_cast<std::ptrdiff_t>(split), current.end());
            current.resize(split);
            while (!current.empty() && current.back().codePoint == U' ') current.pop_back();
            lines.push_back(std::move(current));
            current = std::move(next);
            lastBreak = 0;
            for (std::size_t i = 0; i + 1 < current.size(); ++i)
                if (BreaksAfter(current[i].codePoint)) lastBreak = i + 1;
        }
        if (BreaksAfter(item.codePoint)) lastBreak = current.size();
    }
    lines.push_back(std::move(current));
}

// Shortens the line with an ellipsis to fit the width; `always` puts one in even when the line
// fits (more text follows). Answers whether it did.
bool Shorten(Line& line, float width, bool always, const Measure& measure) {
    std::vector<float> widths = measure.PrefixWidths(line);
    if (!always && widths.back() <= width + 0.01f) return false;
    const float ellipsis = measure.Advance(TextLayout::Ellipsis);
    std::size_t keep = line.size();
    if (!always || widths.back() + ellipsis > width + 0.01f)
        while (keep > 0 && (widths[keep] + ellipsis > width + 0.01f || line[keep - 1].codePoint == U' ')) --keep;
    while (keep > 0 && line[keep - 1].codePoint == U' ') --keep;
    line.resize(keep);
    line.push_back({TextLayout::Ellipsis, -1});
    return true;
}

}  // namespace

TextLayout TextLayout::Lay(std::string_view text, Rect rect, const TextFormat& format, IFontMetrics& metrics) {
    const Measure measure(metrics, format.fontSize);
    const bool scroll = format.overflow == TextOverflow::Scroll;
    TextLayout layout;
    layout.lineHeight = metrics.LineHeight(format.fontSize);

    // Paragraphs at explicit line breaks, then lines.
    std::vector<Line> paragraphs(1);
    int index = 0;
    for (std::size_t at = 0; at < text.size(); ++index) {
        char32_t c = Utf8Text::Next(text, at);
        if (c == U'\n' && !scroll) paragraphs.emplace_back();
        else if (c != U'\n') paragraphs.back().push_back({c, index});
    }
    std::vector<Line> lines;
    for (const Line& paragraph : paragraphs) {
        if (format.wrap && !scroll) Wrap(paragraph, rect.width, measure, lines);
        else lines.push_back(paragraph);
    }
    if (!scroll) {
        std::size_t room = static_cast<std::size_t>(std::max(1.0f, std::floor((rect.height + 0.01f) / layout.lineHeight)));
        if (lines.size() > room) {
            lines.resize(room);
            layout.shortened = Shorten(lines.back(), rect.width, true, measure);
        }
        for (Line& line : lines)
            if (Shorten(line, rect.width, false, measure)) layout.shortened = true;
    }

    const int column = static_cast<int>(format.alignment) % 3, row = static_cast<int>(format.alignment) / 3;
    const float block = layout.lineHeight * static_cast<float>(lines.size());
    float y = std::round(rect.y + (row == 0 ? 0 : row == 1 ? (rect.height - block) / 2 : rect.height - block));
    for (std::size_t k = 0; k < lines.size(); ++k, y += layout.lineHeight) {
        const Line& line = lines[k];
        const float width = measure.Width(line);
        float x = rect.x + (column == 0 ? 0 : column == 1 ? (rect.width - width) / 2 : rect.width - width);
        if (scroll && width > rect.width) x = rect.x;
        x = std::round(x);
        if (k == 0) layout.origin = {x, y};
        for (std::size_t i = 0; i < line.size(); ++i) {
            float step = measure.Step(line, i);
            layout.glyphs.push_back({line[i].codePoint, x, y, step, line[i].index});
            x += step;
        }
    }
    return layout;
}

Vector2 TextLayout::CaretPosition(int index) const {
    const PlacedGlyph* before = nullptr;
    for (const PlacedGlyph& glyph : glyphs) {
        if (glyph.index == index) return {glyph.x, glyph.y};
        if (glyph.index >= 0 && glyph.index < index && (!before || glyph.index > before->index)) before = &glyph;
    }
    return before ? Vector2{before->x + before->advance, before->y} : origin;
}

Rect TextLayout::Bounds() const {
    bool any = false;
    float x0 = origin.x, y0 = origin.y, x1 = origin.x, y1 = origin.y;
    for (const PlacedGlyph& glyph : glyphs) {
        if (glyph.codePoint == U' ') continue;
        if (!any) x0 = x1 = glyph.x, y0 = y1 = glyph.y;
        any = true;
        x0 = std::min(x0, glyph.x);
        y0 = std::min(y0, glyph.y);
        x1 = std::max(x1, glyph.x + glyph.advance);
        y1 = std::max(y1, glyph.y + lineHeight);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void TextLayout::Shift(float dx) {
    origin.x += dx;
    for (PlacedGlyph& glyph : glyphs) glyph.x += dx;
}

}  // namespace engine
