/*
 * Decodes UTF-8 one sequence at a time. Decode does all the checking and reports the bytes it
 * took, at least one, even for invalid input. Next, Sanitize and IsValid advance by that length,
 * so the loops over a whole text come to an end.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace platform::Utf8 {

Decoded Decode(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    // The well-formed table of Unicode: the second byte's range depends on the lead byte.
    std::size_t need;
    uint8_t low = 0x80, high = 0xBF;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // Continuation bytes, 0xC0, 0xC1 and anything from 0xF5 up cannot start a sequence; the
        // default result is invalid and takes one byte.
        return {};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (at + k >= text.size()) return {Replacement, k, false};
        const uint8_t next = byte(at + k);
        // The offending byte is not taken, so it is decoded afresh: E2 82 41 gives one replacement
        // of length 2, then "A".
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {Replacement, k, false};
        // E2 82 AC builds up as 0x2, 0x82 and 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    return {value, need + 1, true};
}

char32_t Next(std::string_view text, std::size_t& at) {
    Decoded decoded = Decode(text, at);
    at += decoded.length;
    return decoded.codePoint;
}

std::string Sanitize(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        Decoded decoded = Decode(bytes, at);
        // Tests the flag, not the code point, because U+FFFD may also stand in the input as a
        // valid character.
        if (decoded.valid) out.append(bytes.substr(at, decoded.length));
        else out.append("\xEF\xBF\xBD");
        at += decoded.length;
    }
    return out;
}

bool IsValid(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        Decoded decoded = Decode(bytes, at);
        if (!decoded.valid) return false;
        at += decoded.length;
    }
    return true;
}

}  // namespace platform::Utf8
