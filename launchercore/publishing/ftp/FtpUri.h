#pragma once
// An ftp:// or ftps:// address, read by the one address reader (platform/Url.h), with the parts
// the FTP client sends decoded and checked.
#include <optional>
#include <string>

namespace launchercore {

struct FtpUri {
    std::string Scheme;                   // "ftp" or "ftps", lower case
    std::optional<std::string> User;      // decoded; nothing when absent
    std::optional<std::string> Password;  // decoded; nothing when absent
    std::string Host;                     // without the brackets of an IPv6 address
    int Port = 0;                         // 0 when not given
    std::string PathAndQuery;             // percent-decoded, "/" at least, without ftp's ";type="

    // ArgumentError for an empty address, FormatError for another scheme or a malformed one (the
    // message says what is wrong, never showing the address), for user information with more than
    // one ':', for a part that decodes to CR, LF or NUL and for a path segment that decodes to "."
    // or ".." or holds '/' or a backslash.
    static FtpUri Parse(const std::string& address);
};

}  // namespace launchercore
