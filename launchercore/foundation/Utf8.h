#pragma once
// UTF-8 checks of the system: the strict decoder of the platform layer, and the byte-order mark.
#include <string_view>

#include "platform/Utf8.h"

namespace launchercore::Utf8 {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one replacement per
// maximal invalid subpart). Valid input comes back unchanged.
using platform::Utf8::Sanitize;
using platform::Utf8::IsValid;

// Strips a leading UTF-8 byte-order mark.
std::string_view StripBom(std::string_view text);

}  // namespace launchercore::Utf8
