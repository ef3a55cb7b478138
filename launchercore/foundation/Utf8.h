#pragma once
#include <string>
#include <string_view>

namespace launchercore::Utf8 {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one replacement per
// maximal invalid subpart). Valid input comes back unchanged.
std::string Sanitize(std::string_view bytes);

bool IsValid(std::string_view bytes);

// Strips a leading UTF-8 byte-order mark.
std::string_view StripBom(std::string_view text);

}  // namespace launchercore::Utf8
