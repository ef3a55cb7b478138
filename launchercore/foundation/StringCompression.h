#pragma once
// Texts compressed in the zlib format (RFC 1950); used by the debug self-test.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore::StringCompression {

constexpr int DefaultLevel = -1;  // zlib's default
constexpr int BestLevel = 9;

// The UTF-8 bytes of the text, compressed at level 0 to 9 or DefaultLevel (else
// ArgumentOutOfRangeError).
std::vector<uint8_t> Compress(std::string_view text, int level = DefaultLevel);
std::string CompressToBase64(std::string_view text, int level = DefaultLevel);

// Inflates one complete zlib stream; a damaged, truncated or trailing-junk stream throws
// FormatError. Invalid UTF-8 in the result becomes U+FFFD.
std::string Decompress(std::span<const uint8_t> bytes);
std::string DecompressFromBase64(std::string_view text);

}  // namespace launchercore::StringCompression
