/*
 * Checks ReplaceInvalidUtf8 against a table: valid text, an embedded NUL included, comes back
 * unchanged.
 */
#include "urlforwarder/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace urlforwarder;

TEST(Utf8Text, KeepsValidTextAndReplacesEachInvalidSequence) {
    struct Case { std::string in, out; };
    const std::string r = "\xEF\xBF\xBD";
    // The truncated E2 82 yields one U+FFFD, but overlong C0 AF, surrogate ED A0 80 and
    // out-of-range F4 90 80 80 yield one per byte.
    for (const Case& c : {Case{"plain link", "plain link"}, Case{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                          Case{"a\xFF" "b", "a" + r + "b"}, Case{"\xC3", r}, Case{"\xC0\xAF", r + r},
                          Case{"\xED\xA0\x80", r + r + r}, Case{"\xE2\x82" "x", r + "x"},
                          Case{"\xF4\x90\x80\x80", r + r + r + r}, Case{std::string("a\0b", 3), std::string("a\0b", 3)}}) {
        EXPECT_EQ(ReplaceInvalidUtf8(c.in), c.out) << c.in;
    }
}
