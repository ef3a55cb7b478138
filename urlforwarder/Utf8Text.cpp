/*
 * Turns byte strings and paths into UTF-8 text. ReplaceInvalidUtf8 walks the input once, copies
 * well-formed sequences unchanged and puts U+FFFD where a sequence is broken, so valid text comes
 * out as it went in. PathText leaves the conversion to the filesystem library.
 */
#include "urlforwarder/Utf8Text.h"

namespace urlforwarder {

std::string ReplaceInvalidUtf8(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Length and allowed range of the second byte, which rules out overlong forms,
        // surrogates and code points above U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t end = i + 1;
        if (length != 0) {
            // Stops at the first byte that does not fit, which is then examined as a new lead. E2
            // 82 41 stops at 41 and gives U+FFFD and "A"; ED A0 80 stops at A0 and gives three
            // U+FFFD, since A0 and 80 cannot lead.
            for (; end < i + length && end < bytes.size(); ++end) {
                auto c = static_cast<unsigned char>(bytes[end]);
                bool first = end == i + 1;
                if (c < (first ? low : 0x80) || c > (first ? high : 0xBF)) break;
            }
        }
        if (length != 0 && end == i + length) {
            out.append(bytes.substr(i, length));
        } else {
            out += replacement;  // one replacement for the longest valid-looking start
        }
        i = end;
    }
    return out;
}

std::string PathText(const std::filesystem::path& path) {
    // u8string holds char8_t, a distinct type, so its bytes are copied into a plain string.
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace urlforwarder
