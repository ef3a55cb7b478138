#include "launchercore/foundation/Utf8.h"

#include <cstdint>

namespace launchercore::Utf8 {
namespace {

// Length of the valid sequence starting at i, or 0 when the bytes at i are not one.
// Follows the well-formed table of Unicode (no overlongs, no surrogates, at most U+10FFFF).
size_t ValidSequenceLength(std::string_view s, size_t i, size_t* invalidLength) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        *invalidLength = 1;
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            *invalidLength = k;
            return 0;
        }
        uint8_t b = byte(i + k);
        uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            *invalidLength = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

std::string Sanitize(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t invalid = 0;
        size_t n = ValidSequenceLength(bytes, i, &invalid);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid;
        }
    }
    return out;
}

bool IsValid(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t invalid = 0;
        size_t n = ValidSequenceLength(bytes, i, &invalid);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string_view StripBom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

}  // namespace launchercore::Utf8
