/*
 * Lays out short strings with simple made-up font metrics, so that every expected position can be
 * worked out by hand. A table covers wrapping, shortening, alignment and scrolling, and compares
 * the glyphs, regrouped into lines, with the expected text. A second test follows the pen through
 * a kerned pair and reads caret positions from the same glyphs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/draw/TextLayout.h"

using namespace engine;

namespace {

// Fixed-width metrics at size 10: every character 6 wide, lines 12.5 high; "AV" kerned by -2.
class KernedMetrics final : public IFontMetrics {
public:
    float Advance(char32_t c, float size) override { return fixed.Advance(c, size); }
    // The size is ignored, so the value suits only the size 10 used here. The order counts: "AV"
    // is a pair, "VA" is not.
    float Kerning(char32_t left, char32_t right, float) override { return left == U'A' && right == U'V' ? -2 : 0; }
    float LineHeight(float size) override { return fixed.LineHeight(size); }
    FixedWidthFontMetrics fixed;
};

// Rebuilds the lines from the glyphs alone by starting a new one whenever y changes, so it relies
// on glyphs arriving line by line. The check for an empty list covers the first glyph whatever its
// y is.
std::vector<std::u32string> Lines(const TextLayout& layout) {
    std::vector<std::u32string> lines;
    float y = -1;
    for (const PlacedGlyph& glyph : layout.glyphs) {
        if (lines.empty() || glyph.y != y) lines.emplace_back();
        y = glyph.y;
        lines.back() += glyph.codePoint;
    }
    return lines;
}

TEST(TextLayout, WrapsShortensAndAlignsInsideItsRect) {
    struct Case {
        const char* name;
        std::string text;
        Rect rect;
        TextFormat format;
        std::vector<std::u32string> lines;
        bool shortened;
        float firstX;
    };
    const TextFormat wrapped{10, TextAlignment::TopLeft, true};
    const TextFormat oneLine{10, TextAlignment::TopLeft, false};
    // Seven characters are 42 wide, so "one two" fits 50 while "one two three", at 78, does not. A
    // height of 25 holds two lines of 12.5. A width of 30 holds five characters, hence four
    // letters and the ellipsis. "ab" is 12 wide: centred it starts at 10 + (30 - 12) / 2 = 19,
    // right-aligned at 10 + 30 - 12 = 28.
    const Case cases[] = {
        {"words wrap at spaces, which the break drops", "one two three", {0, 0, 50, 100}, wrapped,
         {U"one two", U"three"}, false, 0},
        {"a word wider than the rect breaks between characters", "abcdefghijkl", {0, 0, 30, 100}, wrapped,
         {U"abcde", U"fghij", U"kl"}, false, 0},
        {"paths break after their slashes", "/home/user/file.txt", {0, 0, 66, 100}, wrapped,
         {U"/home/user/", U"file.txt"}, false, 0},
        {"a hyphenated word stays whole", "check E-Mail", {0, 0, 54, 100}, wrapped, {U"check", U"E-Mail"}, false, 0},
        {"explicit line breaks", "one\ntwo", {0, 0, 100, 100}, oneLine, {U"one", U"two"}, false, 0},
        {"one line too wide ends in an ellipsis", "abcdefghij", {0, 0, 30, 20}, oneLine, {U"abcd\u2026"}, true, 0},
        {"the last line that fits ends in an ellipsis when more follow", "one two three four", {0, 0, 50, 25}, wrapped,
         {U"one two", U"three\u2026"}, true, 0},
        {"a rect lower than a line still shows one", "one two", {0, 0, 100, 5}, wrapped, {U"one two"}, false, 0},
        {"centred", "ab", {10, 0, 30, 20}, {10, TextAlignment::Center, false}, {U"ab"}, false, 19},
        {"right-aligned", "ab", {10, 0, 30, 20}, {10, TextAlignment::Right, false}, {U"ab"}, false, 28},
        {"a scrolling text stays whole and starts at the left", "abcdefghij", {10, 0, 30, 20},
         {10, TextAlignment::Center, false, TextOverflow::Scroll}, {U"abcdefghij"}, false, 10},
        {"code points, not bytes", "\xC5\xBE\xC3\xA1k \xD0\xB8 \xC5\x91", {0, 0, 100, 20}, oneLine,
         {U"\u017E\u00E1k \u0438 \u0151"}, false, 0},
    };
    KernedMetrics metrics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayout layout = TextLayout::Lay(c.text, c.rect, c.format, metrics);
        EXPECT_EQ(Lines(layout), c.lines);
        EXPECT_EQ(layout.shortened, c.shortened);
        // Stops here when there are no glyphs, because front() on an empty vector is undefined.
        ASSERT_FALSE(layout.glyphs.empty());
        EXPECT_EQ(layout.glyphs.front().x, c.firstX);
        // Scrolling text may run past its rect, and so may a line in a rect lower than itself; the
        // other cases must stay inside.
        if (c.format.overflow == TextOverflow::Ellipsis && c.rect.height >= layout.lineHeight) {
            Rect box = layout.Bounds();
            EXPECT_GE(box.x, c.rect.x);
            EXPECT_LE(box.XMax(), c.rect.XMax());
            EXPECT_LE(box.YMax(), c.rect.YMax());
        }
    }
}

TEST(TextLayout, KerningMovesThePenAndCaretsFollowTheGlyphs) {
    KernedMetrics metrics;
    TextLayout layout = TextLayout::Lay("AVA", {0, 0, 100, 20}, {10, TextAlignment::TopLeft, false}, metrics);
    ASSERT_EQ(layout.glyphs.size(), 3u);
    EXPECT_EQ(layout.glyphs[1].x, 4);  // 6 less the pair's 2
    EXPECT_EQ(layout.glyphs[2].x, 10);
    // Caret positions count the gaps between characters, so three glyphs have four. The last lies
    // one advance past the final glyph: 10 + 6 = 16.
    EXPECT_EQ(layout.CaretPosition(0).x, 0);
    EXPECT_EQ(layout.CaretPosition(2).x, 10);
    EXPECT_EQ(layout.CaretPosition(3).x, 16);  // after the last
    // Without any glyph to follow, the caret stands at the left edge of the rect.
    EXPECT_EQ(TextLayout::Lay("", {5, 0, 100, 20}, {10, TextAlignment::TopLeft, false}, metrics).CaretPosition(0).x, 5);
}

}  // namespace
