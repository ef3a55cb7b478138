#pragma once
// An ftp:// or ftps:// address taken apart.
#include <string>

namespace launchercore {

struct FtpUri {
    std::string Scheme;        // "ftp" or "ftps", lower case
    std::string UserInfo;      // as written (still percent-encoded), "" when absent
    std::string Host;          // without the brackets of an IPv6 address
    int Port = 0;              // 0 when not given
    std::string PathAndQuery;  // percent-decoded, "" when absent

    // ArgumentError for an empty address, FormatError for another scheme or a malformed one,
    // and for a path that decodes to CR, LF or NUL.
    static FtpUri Parse(const std::string& address);
    // Percent-decoding; FormatError for a bad escape or a decoded CR, LF or NUL.
    static std::string Decode(const std::string& text);
};

}  // namespace launchercore
