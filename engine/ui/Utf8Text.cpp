/*
 * Decodes UTF-8 one code point at a time; Length and Offset both step with Next, so they agree on
 * character boundaries even in malformed text. Next needs `at` inside the text.
 */
#include "engine/ui/Utf8Text.h"

namespace engine::Utf8Text {

char32_t Next(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) {
        ++at;
        return U'\uFFFD';
    }
    // For C3 A9 the mask 0x1F leaves 3, and 3 << 6 | 0x29 gives 0xE9.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if (at + i >= text.size() || (byte(at + i) & 0xC0) != 0x80) {
            // Skips one byte only, so decoding resumes right behind the bad lead.
            ++at;
            return U'\uFFFD';
        }
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    at += extra + 1;
    return cp;
}

int Length(std::string_view text) {
    int count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) Next(text, at);
    return count;
}

std::size_t Offset(std::string_view text, int index) {
    std::size_t at = 0;
    for (int i = 0; i < index && at < text.size(); ++i) Next(text, at);
    return at;
}

}  // namespace engine::Utf8Text
