#include "launchercore/foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/draw/Utf8Text.h"

using namespace launchercore;

namespace {

std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) out += engine::Utf8Text::Next(text, at);
    return out;
}

}  // namespace

// One strict decoder serves the whole system: the toolkit shows exactly the text Sanitize keeps.
TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
    struct Case { std::string in, out; };
    const std::string fffd = "\xEF\xBF\xBD";
    for (const Case& c : {Case{"plain", "plain"}, Case{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                          Case{"a\xFF" "b", "a" + fffd + "b"},
                          Case{"\xC0\xAF", fffd + fffd},                 // overlong '/'
                          Case{"\xE0\x80\xAF", fffd + fffd + fffd},     // overlong '/' in three bytes
                          Case{"\xED\xA0\x80", fffd + fffd + fffd},      // surrogate
                          Case{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
                          Case{"\xE2\x82", fffd},                        // truncated at end
                          Case{"\xE2\x82" "a", fffd + "a"},              // truncated before a character
                          Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}}) {
        EXPECT_EQ(Utf8::Sanitize(c.in), c.out);
        EXPECT_EQ(Utf8::IsValid(c.in), c.in == c.out);
        EXPECT_EQ(CodePoints(c.in), CodePoints(c.out)) << c.out;
        EXPECT_EQ(engine::Utf8Text::Length(c.in), static_cast<int>(CodePoints(c.out).size())) << c.out;
    }
    EXPECT_EQ(Utf8::StripBom("\xEF\xBB\xBFtext"), "text");
}
