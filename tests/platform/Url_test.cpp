#include "platform/Url.h"

#include <gtest/gtest.h>

using platform::Url;

namespace {

const std::optional<std::string> none;

TEST(Url, OddAddressesAreTakenApartAsLibcurlReadsThem) {
    struct Case {
        const char* text;
        const char* scheme;  // nullptr: not an address
        std::optional<std::string> user, password;
        const char* host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query, fragment;
        const char* redacted;
    };
    const Case cases[] = {
        {"HTTPS://Host.example/a/b", "https", none, none, "Host.example", {}, "/a/b", none, none,
         "https://Host.example/a/b"},
        {"ftp://host", "ftp", none, none, "host", {}, "/", none, none, "ftp://host/"},
        // User information: '@' and ':' inside it are written encoded; a second ':' belongs to the password.
        {"ftp://us%40er:p%40ss%3Aw@host:2121/f", "ftp", "us%40er", "p%40ss%3Aw", "host", 2121, "/f", none, none,
         "ftp://***@host:2121/f"},
        {"ftp://user:pa:ss@host/", "ftp", "user", "pa:ss", "host", {}, "/", none, none, "ftp://***@host/"},
        {"ftp://user:@host/", "ftp", "user", "", "host", {}, "/", none, none, "ftp://***@host/"},
        {"ftp://user@host/", "ftp", "user", none, "host", {}, "/", none, none, "ftp://***@host/"},
        {"ftp://user:p@ss@host/", nullptr, none, none, "", {}, "", none, none, "ftp://***"},
        {"ftp://us@er:pa:ss@host/x", nullptr, none, none, "", {}, "", none, none, "ftp://***"},
        // IPv6 literals, with a port and with a zone.
        {"ftps://[::1]:990/dir/", "ftps", none, none, "::1", 990, "/dir/", none, none, "ftps://[::1]:990/dir/"},
        {"http://[fe80::1%25eth0]/x", "http", none, none, "fe80::1%eth0", {}, "/x", none, none,
         "http://[fe80::1%25eth0]/x"},
        {"ftp://[::1/", nullptr, none, none, "", {}, "", none, none, "ftp://[::1/"},
        // Percent-encoding stays as written in the parts.
        {"http://host/dir%20a/f%2Fg?x=%41", "http", none, none, "host", {}, "/dir%20a/f%2Fg", "x=%41", none,
         "http://host/dir%20a/f%2Fg?***"},
        // Ports.
        {"http://host:/x", "http", none, none, "host", {}, "/x", none, none, "http://host/x"},
        {"http://host:65535/", "http", none, none, "host", 65535, "/", none, none, "http://host:65535/"},
        {"http://host:0/", "http", none, none, "host", 0, "/", none, none, "http://host:0/"},
        {"http://host:99999/", nullptr, none, none, "", {}, "", none, none, "http://host:99999/"},
        {"http://host:x/", nullptr, none, none, "", {}, "", none, none, "http://host:x/"},
        // Queries and fragments, which may carry tokens.
        {"https://host/p?access_token=abc#frag", "https", none, none, "host", {}, "/p", "access_token=abc", "frag",
         "https://host/p?***#***"},
        {"https://host?a=b@c", "https", none, none, "host", {}, "/", "a=b@c", none, "https://host/?***"},
        {"https://host/#token=t", "https", none, none, "host", {}, "/", none, "token=t", "https://host/#***"},
        // The ftp ";type=" suffix names the transfer type, not the file; other schemes keep it.
        {"ftp://host/dir/file.bin;type=i", "ftp", none, none, "host", {}, "/dir/file.bin", none, none,
         "ftp://host/dir/file.bin;type=i"},
        {"ftp://host/dir;type=i/file", "ftp", none, none, "host", {}, "/dir;type=i/file", none, none,
         "ftp://host/dir;type=i/file"},
        {"http://host/file;type=i", "http", none, none, "host", {}, "/file;type=i", none, none,
         "http://host/file;type=i"},
        // Dot segments are resolved; spaces, control characters and a missing host refused.
        {"http://host/a/../b/./c", "http", none, none, "host", {}, "/b/c", none, none, "http://host/b/c"},
        {"http://host/a b", nullptr, none, none, "", {}, "", none, none, "http://host/a b"},
        {"http://host/a\nb", nullptr, none, none, "", {}, "", none, none, "http://host/a\nb"},
        {"http://", nullptr, none, none, "", {}, "", none, none, "http://"},
        {"mailto:someone@host", nullptr, none, none, "", {}, "", none, none, "mailto://***"},
        {"not an address", nullptr, none, none, "", {}, "", none, none, "not an address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::Parse(c.text);
        EXPECT_EQ(Url::Redact(c.text), c.redacted);
        ASSERT_EQ(url.has_value(), c.scheme != nullptr);
        if (!url) continue;
        EXPECT_EQ(url->Scheme(), c.scheme);
        EXPECT_EQ(url->User(), c.user);
        EXPECT_EQ(url->Password(), c.password);
        EXPECT_EQ(url->Host(), c.host);
        EXPECT_EQ(url->Port(), c.port);
        EXPECT_EQ(url->Path(), c.path);
        EXPECT_EQ(url->Query(), c.query);
        EXPECT_EQ(url->Fragment(), c.fragment);
        const Url copy = *url;  // a copy stands on its own
        url = std::nullopt;
        EXPECT_EQ(copy.Host(), c.host);
    }
}

TEST(Url, AFaultSaysWhatIsWrongWithoutRepeatingTheAddress) {
    struct Case {
        const char* text;
        const char* fault;  // nullptr: an address
    };
    const Case cases[] = {
        {"ftps://user:pw%40x@127.0.0.1:990/dir/", nullptr},
        {"http://host:0/", nullptr},
        {"ftps://127.0.0.1:70000/base/", "has a port that is not a number from 0 to 65535"},
        {"https://host:x/", "has a port that is not a number from 0 to 65535"},
        {"ftps://us@er:pw-secret@host/", "holds an '@' in its user information that is not written %40"},
        {"ftp://user:pw@secret@host/", "holds an '@' in its user information that is not written %40"},
        {"ftp://user:pw?secret@host/",
         "holds a '?' or '#' in its user information that is not written %3F or %23"},
        {"https://host/a b", "holds a space (written %20 in an address)"},
        {"https://ho st/", "holds a space (written %20 in an address)"},
        {"https://host/a\tb", "holds a control character"},
        {"", "is empty"},
        {"host/file", "does not start with a scheme and \"://\""},
        {"mailto:someone@host", "does not start with a scheme and \"://\""},
        {"1ftp://host/", "does not start with a scheme and \"://\""},
        {"https://", "names no host"},
        {"ftp://user:pw-secret@:21/", "names no host"},
        {"https://[::1/", "has a malformed IPv6 address"},
        {"https://h%20st/", "has a host name with characters no host name holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fault = Url::Fault(c.text);
        EXPECT_EQ(fault.has_value(), !Url::Parse(c.text).has_value());
        if (!c.fault) {
            EXPECT_EQ(fault, none);
            continue;
        }
        EXPECT_EQ(fault, std::optional<std::string>(c.fault));
        if (fault) {
            EXPECT_EQ(fault->find("secret"), std::string::npos);
        }
    }
}

TEST(Url, DecodingRefusesBadEscapesAndLineBreaks) {
    EXPECT_EQ(Url::Decode("p%40ss%3Aw"), "p@ss:w");
    EXPECT_EQ(Url::Decode("dir%20a/f%2Fg"), "dir a/f/g");
    EXPECT_EQ(Url::Decode("%C3%A9"), "\xC3\xA9");
    EXPECT_EQ(Url::Decode(""), "");
    for (const char* bad : {"%zz", "a%4", "%", "a%0d%0aDELE x", "a%0A", "a%00"}) EXPECT_EQ(Url::Decode(bad), none) << bad;
}

}  // namespace
