#pragma once
#include <cstdint>
#include <span>

namespace launchercore::ByteArrayUtil {

// Same length and same bytes; arrays of different lengths answer false at once.
bool AreEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace launchercore::ByteArrayUtil
