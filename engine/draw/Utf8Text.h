#pragma once
// Code-point positions in UTF-8 text (the unit of carets and selections).
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::Utf8Text {

// Number of code points (each U+FFFD an invalid sequence decodes to counts as one).
int Length(std::string_view text);
// Byte offset of the code point at index (clamped to the text).
std::size_t Offset(std::string_view text, int index);
// Decodes the code point at byte offset `at`, advancing it, with the platform's strict decoder
// (invalid bytes give U+FFFD).
char32_t Next(std::string_view text, std::size_t& at);

}  // namespace engine::Utf8Text
