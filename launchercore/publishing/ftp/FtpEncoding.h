#pragma once
// Text encoding of commands, replies and listing lines on the wire.
#include <string>
#include <string_view>

namespace launchercore {

// ASCII reads bytes above 0x7F as '?' and refuses to send characters outside ASCII; UTF-8
// repairs invalid input to U+FFFD.
enum class FtpEncoding { Ascii, Utf8 };

std::string FtpDecode(FtpEncoding encoding, std::string_view bytes);
// ArgumentError for a character outside ASCII on an ASCII connection.
std::string FtpEncode(FtpEncoding encoding, std::string_view text);

}  // namespace launchercore
