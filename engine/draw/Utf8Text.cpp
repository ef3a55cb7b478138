/*
 * Walks the text from its start with one shared decoder, so counts and offsets agree on what a
 * code point is.
 */
#include "engine/draw/Utf8Text.h"

#include "platform/Utf8.h"

namespace engine::Utf8Text {

char32_t Next(std::string_view text, std::size_t& at) { return platform::Utf8::Next(text, at); }

int Length(std::string_view text) {
    int count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) Next(text, at);
    return count;
}

// A negative index gives 0.
std::size_t Offset(std::string_view text, int index) {
    std::size_t at = 0;
    for (int i = 0; i < index && at < text.size(); ++i) Next(text, at);
    return at;
}

}  // namespace engine::Utf8Text
