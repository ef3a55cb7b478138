#pragma once
// The one reader of addresses: libcurl's URL parser (the same that reads every address libcurl
// fetches) behind a small value type. Code that needs a part of an address asks it; nothing takes
// addresses apart by hand.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Curl_URL;

namespace platform {

class Url {
public:
    // An absolute address "scheme://[user[:password]@]host[:port][/path][?query][#fragment]" of
    // any scheme, as libcurl reads it: one to three slashes after the scheme, an IPv6 address in
    // brackets, a port up to 65535, no spaces or control characters, "." and ".." segments of the
    // path resolved. Nothing when the text is not such an address (an '@' inside the user
    // information must be written %40).
    static std::optional<Url> Parse(std::string_view text);
    // Why Parse reads no address in the text, in words that follow the name of what holds it
    // ("has a port that is not a number from 0 to 65535"); nothing when it reads one. Never
    // repeats the text, which may carry a password.
    static std::optional<std::string> Fault(std::string_view text);
    // The scheme that starts the text in lower case, also of an address without "//"
    // ("mailto:..."); "" when the text starts with none.
    static std::string SchemeOf(std::string_view text);
    // Percent-decoding; nothing for a '%' without two hexadecimal digits after it and for text
    // that decodes to CR, LF or NUL (which would end a protocol line early).
    static std::optional<std::string> Decode(std::string_view text);
    // The text fit for a log line: user information shown as "***" and the query and fragment
    // replaced by "***". Text that is not an address stays as it is, unless it holds '@', '?' or
    // '#', which might carry a secret: then only its scheme is shown.
    static std::string Redact(std::string_view text);

    Url(const Url& other);
    Url& operator=(const Url& other);
    Url(Url&&) noexcept;
    Url& operator=(Url&&) noexcept;
    ~Url();

    // In lower case.
    std::string Scheme() const;
    // The parts as written (still percent-encoded); nothing when the address has none.
    std::optional<std::string> User() const;
    std::optional<std::string> Password() const;
    std::optional<std::string> Query() const;
    std::optional<std::string> Fragment() const;
    // A name or an address; an IPv6 address without its brackets (a zone follows a '%').
    std::string Host() const;
    // Nothing when the address names none.
    std::optional<int> Port() const;
    // As written, "/" at least. For ftp and ftps without the ";type=" suffix, which names the
    // transfer type, not a part of the file name.
    std::string Path() const;

private:
    struct Free {
        void operator()(Curl_URL* handle) const;
    };
    explicit Url(Curl_URL* handle) : handle_(handle) {}
    std::optional<std::string> Part(int part) const;
    std::unique_ptr<Curl_URL, Free> handle_;
};

}  // namespace platform
