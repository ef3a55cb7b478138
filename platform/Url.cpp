/*
 * Parses addresses with libcurl's URL API and reads or rewrites their parts through a handle that
 * Url owns. Read is the gate: Parse returns a Url only for text it accepts, and Fault runs the
 * same check to put a refusal into words. The getters go through Part, which returns copies of
 * libcurl's strings. SchemeOf and Redact build on Parse and so judge an address by the same rules.
 */
#include "platform/Url.h"

#include <curl/curl.h>

#include <cctype>

namespace platform {
namespace {

// The caller owns the returned string and must release it with curl_free, as Take does. Null means
// the part is absent or could not be read.
char* Get(CURLU* handle, CURLUPart part) {
    char* text = nullptr;
    return curl_url_get(handle, part, &text, 0) == CURLUE_OK ? text : nullptr;
}

std::string Take(char* text) {
    std::string out(text ? text : "");
    curl_free(text);
    return out;
}

// libcurl 7.88 leaves an IPv6 zone out of its copies.
CURLU* Copy(CURLU* handle) {
    CURLU* copy = curl_url_dup(handle);
    char* zone = Get(handle, CURLUPART_ZONEID);
    if (copy && zone) curl_url_set(copy, CURLUPART_ZONEID, zone, 0);
    curl_free(zone);
    return copy;
}

// Reads the text into the handle: libcurl's verdict, with the check libcurl 7.88 leaves out.
CURLUcode Read(CURLU* handle, std::string_view text) {
    if (!handle) return CURLUE_OUT_OF_MEMORY;
    // c_str() ends at the first NUL for libcurl, which would then judge only the text before it.
    if (text.find('\0') != std::string_view::npos) return CURLUE_MALFORMED_INPUT;
    // The flag admits schemes libcurl cannot transfer. The copy into a string supplies the
    // terminating NUL that a string_view need not have.
    const CURLUcode code =
        curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) return code;
    // A scheme starts with a letter (RFC 3986).
    const std::string scheme = Take(Get(handle, CURLUPART_SCHEME));
    return !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) ? CURLUE_OK
                                                                                  : CURLUE_BAD_SCHEME;
}

}  // namespace

void Url::Free::operator()(Curl_URL* handle) const { curl_url_cleanup(handle); }

std::optional<Url> Url::Parse(std::string_view text) {
    Url url(curl_url());
    if (Read(url.handle_.get(), text) != CURLUE_OK) return std::nullopt;
    return url;
}

std::optional<std::string> Url::Fault(std::string_view text) {
    const Url url(curl_url());
    const CURLUcode code = Read(url.handle_.get(), text);
    if (code == CURLUE_OK) return std::nullopt;
    if (text.empty()) return "is empty";
    // libcurl names what it meets first, which for these is not what is wrong.
    if (text.find(' ') != std::string_view::npos) return "holds a space (written %20 in an address)";
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return "holds a control character";
    const auto slashes = text.find("://");
    if (code == CURLUE_BAD_SCHEME || code == CURLUE_BAD_SLASHES || slashes == std::string_view::npos)
        return "does not start with a scheme and \"://\"";
    std::string_view authority = text.substr(slashes + 3);
    authority = authority.substr(0, authority.find('/'));
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find('@') != std::string_view::npos)
            return "holds an '@' in its user information that is not written %40";
        if (user.find_first_of("?#") != std::string_view::npos)
            return "holds a '?' or '#' in its user information that is not written %3F or %23";
    }
    switch (code) {
        case CURLUE_BAD_PORT_NUMBER:
            return "has a port that is not a number from 0 to 65535";
        case CURLUE_NO_HOST:
            return "names no host";
        case CURLUE_BAD_HOSTNAME:
            return "has a host name with characters no host name holds";
        case CURLUE_BAD_IPV6:
            return "has a malformed IPv6 address";
        case CURLUE_BAD_LOGIN:
        case CURLUE_BAD_USER:
        case CURLUE_BAD_PASSWORD:
            return "has malformed user information";
        default:
            // Only libcurl's description of the code is added, so the text itself stays out of the
            // message.
            return std::string("is not a well-formed address (") + curl_url_strerror(code) + ")";
    }
}

std::string Url::SchemeOf(std::string_view text) {
    // libcurl reads a scheme only in front of "//", so it judges the text before the first colon there.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    auto probe = Parse(std::string(text.substr(0, colon)) + "://host");
    return probe ? probe->Scheme() : std::string();
}

std::optional<std::string> Url::Decode(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // libcurl passes a broken '%' through unchanged, so the digits are checked first. "%4" is
        // refused because 0 + 2 reaches its size of 2; "%41" passes and gives "A".
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
    }
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
    if (!decoded) return std::nullopt;
    // Built from the length, not up to a terminator, so a decoded NUL stays in the string and the
    // check below can find it.
    std::string out(decoded, static_cast<size_t>(length));
    curl_free(decoded);
    // The explicit length 3 makes the NUL one of the characters searched for.
    if (out.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    return out;
}

std::string Url::Redact(std::string_view text) {
    auto url = Parse(text);
    if (!url) {
        if (text.find_first_of("@?#") == std::string_view::npos) return std::string(text);
        const std::string scheme = SchemeOf(text);
        return scheme.empty() ? "***" : scheme + "://***";
    }
    CURLU* handle = url->handle_.get();
    if (url->User() || url->Password() || url->Part(CURLUPART_OPTIONS)) {
        curl_url_set(handle, CURLUPART_USER, "***", 0);
        curl_url_set(handle, CURLUPART_PASSWORD, nullptr, 0);
        curl_url_set(handle, CURLUPART_OPTIONS, nullptr, 0);
    }
    if (url->Query()) curl_url_set(handle, CURLUPART_QUERY, "***", 0);
    if (url->Fragment()) curl_url_set(handle, CURLUPART_FRAGMENT, "***", 0);
    return Take(Get(handle, CURLUPART_URL));
}

Url::Url(const Url& other) : handle_(Copy(other.handle_.get())) {}

Url& Url::operator=(const Url& other) {
    // The copy is complete before reset frees the old handle.
    if (this != &other) handle_.reset(Copy(other.handle_.get()));
    return *this;
}

Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

// Takes an int so that the header needs no libcurl enum; callers pass CURLUPART_ values.
std::optional<std::string> Url::Part(int part) const {
    char* text = Get(handle_.get(), static_cast<CURLUPart>(part));
    if (!text) return std::nullopt;
    return Take(text);
}

std::string Url::Scheme() const {
    std::string scheme = Part(CURLUPART_SCHEME).value_or("");
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

std::optional<std::string> Url::User() const { return Part(CURLUPART_USER); }
std::optional<std::string> Url::Password() const { return Part(CURLUPART_PASSWORD); }
std::optional<std::string> Url::Query() const { return Part(CURLUPART_QUERY); }
std::optional<std::string> Url::Fragment() const { return Part(CURLUPART_FRAGMENT); }

std::string Url::Host() const {
    std::string host = Part(CURLUPART_HOST).value_or("");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        // libcurl keeps the zone apart from the host: "[fe80::1]" with zone "eth0" gives
        // "fe80::1%eth0".
        if (auto zone = Part(CURLUPART_ZONEID)) host += "%" + *zone;
    }
    return host;
}

std::optional<int> Url::Port() const {
    auto port = Part(CURLUPART_PORT);
    if (!port) return std::nullopt;
    // Read has let libcurl check the port, so the text is a number up to 65535 and fits an int.
    return std::stoi(*port);
}

std::string Url::Path() const {
    std::string path = Part(CURLUPART_PATH).value_or("/");
    const std::string scheme = Scheme();
    if (scheme == "ftp" || scheme == "ftps") {
        // RFC 1738: ";type=" and one letter end the path.
        const auto type = path.rfind(";type=");
        // ";type=" is six characters, and the letter makes seven. In "/a;type=i" it starts at 2,
        // and 2 + 7 is the size 9, so "/a" remains. The slash test keeps "/a;type=/" whole.
        if (type != std::string::npos && type + 7 == path.size() && path.find('/', type) == std::string::npos)
            path.erase(type);
    }
    return path;
}

}  // namespace platform
