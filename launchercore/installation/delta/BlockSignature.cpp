/*
 * Renders a block signature as one line of text, each hash byte becoming two digits, high half
 * first: 0x3F gives "3f".
 */
#include "launchercore/installation/delta/BlockSignature.h"

namespace launchercore {

std::string BlockSignature::ToText() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = std::to_string(Start) + " " + std::to_string(Length) + " " + std::to_string(RollingChecksum) + " ";
    for (std::uint8_t b : Hash) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

}  // namespace launchercore
