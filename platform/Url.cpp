#include "platform/Url.h"

#include <curl/curl.h>

#include <cctype>

namespace platform {
namespace {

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

}  // namespace

void Url::Free::operator()(Curl_URL* handle) const { curl_url_cleanup(handle); }

std::optional<Url> Url::Parse(std::string_view text) {
    Url url(curl_url());
    if (!url.handle_) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    if (curl_url_set(url.handle_.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // libcurl 7.88 does not check that a scheme starts with a letter (RFC 3986).
    const std::string scheme = url.Scheme();
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    return url;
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
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
    }
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
    if (!decoded) return std::nullopt;
    std::string out(decoded, static_cast<size_t>(length));
    curl_free(decoded);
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
    if (this != &other) handle_.reset(Copy(other.handle_.get()));
    return *this;
}

Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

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
        if (auto zone = Part(CURLUPART_ZONEID)) host += "%" + *zone;
    }
    return host;
}

std::optional<int> Url::Port() const {
    auto port = Part(CURLUPART_PORT);
    if (!port) return std::nullopt;
    return std::stoi(*port);
}

std::string Url::Path() const {
    std::string path = Part(CURLUPART_PATH).value_or("/");
    const std::string scheme = Scheme();
    if (scheme == "ftp" || scheme == "ftps") {
        // RFC 1738: ";type=" and one letter end the path.
        const auto type = path.rfind(";type=");
        if (type != std::string::npos && type + 7 == path.size() && path.find('/', type) == std::string::npos)
            path.erase(type);
    }
    return path;
}

}  // namespace platform
