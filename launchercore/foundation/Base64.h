#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore::Base64 {

// RFC 4648 standard alphabet with '=' padding, no line breaks.
std::string Encode(std::span<const uint8_t> bytes);
std::string Encode(std::string_view bytes);

// Decodes standard Base64; white space anywhere is skipped. Throws FormatError on any other
// character, a wrong length or misplaced padding.
std::vector<uint8_t> Decode(std::string_view text);

}  // namespace launchercore::Base64
