/*
 * Converts between bytes and Base64 text with OpenSSL's block functions. Encoding sizes its buffer
 * in advance; decoding first makes a checked copy without white space, so that the block decoder
 * gets whole groups of four, and then cuts off the padding bytes.
 */
#include "launchercore/foundation/Base64.h"

#include <openssl/evp.h>

#include "launchercore/foundation/Errors.h"

namespace launchercore::Base64 {

std::string Encode(std::span<const uint8_t> bytes) {
    // Four characters for each started group of three: 4 bytes give 4 * ((4 + 2) / 3) = 8.
    // OpenSSL's closing zero lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (!bytes.empty()) {
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
        out.resize(static_cast<size_t>(n));
    }
    return out;
}

std::string Encode(std::string_view bytes) {
    return Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> Decode(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') continue;
        bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '+' || c == '/' || c == '=';
        if (!valid) throw FormatError("Base64 text holds a character outside its alphabet");
        compact.push_back(c);
    }
    if (compact.size() % 4 != 0) throw FormatError("Base64 text length is not a multiple of four");
    size_t padding = 0;
    while (padding < compact.size() && compact[compact.size() - 1 - padding] == '=') ++padding;
    // "QQ==" passes with padding 2 and its first '=' at 2; "Q=Q=" fails, its first '=' at 1 lying
    // below 4 - 1.
    if (padding > 2 || compact.find('=') < compact.size() - padding)
        throw FormatError("Base64 text has misplaced padding");

    std::vector<uint8_t> out(compact.size() / 4 * 3);
    if (compact.empty()) return out;
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                            static_cast<int>(compact.size()));
    if (n < 0) throw FormatError("Base64 text could not be decoded");
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives n = 3, and 3 - 2 leaves one byte.
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

}  // namespace launchercore::Base64
