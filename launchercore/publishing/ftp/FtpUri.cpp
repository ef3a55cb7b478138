#include "launchercore/publishing/ftp/FtpUri.h"

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string FtpUri::Decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) throw FormatError("bad percent escape in the address");
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\r' || c == '\n' || c == '\0') throw FormatError("the address contains CR, LF or NUL");
        out.push_back(c);
    }
    return out;
}

FtpUri FtpUri::Parse(const std::string& address) {
    if (address.empty()) throw ArgumentError("no address was given");
    FtpUri uri;
    size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) throw FormatError("not an ftp or ftps address");
    for (char c : address.substr(0, schemeEnd)) uri.Scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (uri.Scheme != "ftp" && uri.Scheme != "ftps") throw FormatError("not an ftp or ftps address: " + uri.Scheme);
    size_t authorityStart = schemeEnd + 3;
    size_t pathStart = address.find_first_of("/?#", authorityStart);
    std::string authority = address.substr(authorityStart, pathStart - authorityStart);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        uri.UserInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) throw FormatError("malformed IPv6 host in the address");
        uri.Host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') throw FormatError("malformed address");
            portText = authority.substr(close + 2);
        }
    } else {
        size_t colon = authority.find(':');
        uri.Host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (uri.Host.empty()) throw FormatError("the address has no host");
    if (!portText.empty()) {
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            throw FormatError("malformed port in the address");
        uri.Port = std::stoi(portText);
        if (uri.Port < 1 || uri.Port > 65535) throw FormatError("port out of range in the address");
    }
    if (pathStart != std::string::npos) {
        size_t fragment = address.find('#', pathStart);
        uri.PathAndQuery = Decode(address.substr(pathStart, fragment - pathStart));
    }
    return uri;
}

}  // namespace launchercore
