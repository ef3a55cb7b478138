#pragma once
// The one UTF-8 decoder of the system. It is strict: overlong forms, surrogates (U+D800 to
// U+DFFF) and anything above U+10FFFF are invalid, and an invalid sequence decodes as U+FFFD,
// one replacement per maximal invalid subpart (as Unicode recommends).
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::Utf8 {

inline constexpr char32_t Replacement = U'\uFFFD';

struct Decoded {
    char32_t codePoint = Replacement;
    std::size_t length = 1;  // bytes taken: the sequence, or the maximal invalid subpart
    bool valid = false;
};

// Decodes at byte offset `at` (below text.size()).
Decoded Decode(std::string_view text, std::size_t at);
// Decodes the code point at `at` and moves `at` past it.
char32_t Next(std::string_view text, std::size_t& at);

// The text with every invalid sequence replaced by U+FFFD; valid input comes back unchanged.
std::string Sanitize(std::string_view bytes);
bool IsValid(std::string_view bytes);

}  // namespace platform::Utf8
