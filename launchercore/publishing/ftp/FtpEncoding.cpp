/*
 * Turns wire bytes into text leniently and text into wire bytes strictly: on ASCII, reading
 * replaces while sending throws.
 */
#include "launchercore/publishing/ftp/FtpEncoding.h"

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/Utf8.h"

namespace launchercore {

std::string FtpDecode(FtpEncoding encoding, std::string_view bytes) {
    if (encoding == FtpEncoding::Utf8) return Utf8::Sanitize(bytes);
    std::string text(bytes);
    for (char& c : text)
        if (static_cast<unsigned char>(c) > 0x7F) c = '?';
    return text;
}

std::string FtpEncode(FtpEncoding encoding, std::string_view text) {
    if (encoding == FtpEncoding::Ascii) {
        for (char c : text)
            if (static_cast<unsigned char>(c) > 0x7F)
                throw ArgumentError("the text has characters outside ASCII, which this connection uses");
    }
    return std::string(text);
}

}  // namespace launchercore
