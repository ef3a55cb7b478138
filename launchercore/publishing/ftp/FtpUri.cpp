#include "launchercore/publishing/ftp/FtpUri.h"

#include <algorithm>

#include "launchercore/foundation/Errors.h"
#include "platform/Url.h"

namespace launchercore {
namespace {

std::string Decoded(const std::string& text) {
    auto decoded = platform::Url::Decode(text);
    if (!decoded) throw FormatError("the address holds a bad percent escape, or CR, LF or NUL");
    return *decoded;
}

std::optional<std::string> Decoded(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Decoded(*text);
}

}  // namespace

FtpUri FtpUri::Parse(const std::string& address) {
    if (address.empty()) throw ArgumentError("no address was given");
    auto url = platform::Url::Parse(address);
    if (!url)
        throw FormatError("the address " + platform::Url::Fault(address).value_or("is not well-formed"));
    FtpUri uri;
    uri.Scheme = url->Scheme();
    if (uri.Scheme != "ftp" && uri.Scheme != "ftps") throw FormatError("not an ftp or ftps address: " + uri.Scheme);
    // user:password, split at its first ':' (a ':' inside either is written %3A).
    auto password = url->Password();
    if (password && password->find(':') != std::string::npos)
        throw FormatError("the address's user information must be user:password");
    uri.User = Decoded(url->User());
    uri.Password = Decoded(password);
    uri.Host = url->Host();
    const std::optional<int> port = url->Port();
    if (port == 0) throw FormatError("port 0 in the address");
    uri.Port = port.value_or(0);
    const std::string path = url->Path();
    // The reader resolves "." and ".." written as they are; written encoded they would reach the
    // server, which resolves them too, and an encoded separator (or a backslash, which the client
    // sends as one) would make one segment several.
    for (size_t begin = 1; begin <= path.size();) {
        const size_t end = std::min(path.find('/', begin), path.size());
        const std::string segment = Decoded(path.substr(begin, end - begin));
        if (segment == "." || segment == ".." || segment.find_first_of("/\\") != std::string::npos)
            throw FormatError(
                "a segment of the address's path is \".\" or \"..\" or holds a separator, once decoded");
        begin = end + 1;
    }
    auto query = url->Query();
    uri.PathAndQuery = Decoded(path + (query ? "?" + *query : ""));
    return uri;
}

}  // namespace launchercore
