/*
 * Compares two byte spans by length, then by content; memcmp is skipped for empty spans, whose
 * pointers may be null.
 */
#include "launchercore/foundation/ByteArrayUtil.h"

#include <cstring>

namespace launchercore::ByteArrayUtil {

bool AreEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return false;
    return a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace launchercore::ByteArrayUtil
