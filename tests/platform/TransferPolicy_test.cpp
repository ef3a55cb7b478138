/*
 * Checks how the scheme is cut from a URL: the text before the first colon, in lower case, or
 * empty when that is no valid scheme. "host:80/a" thus gives "host", while "1http" fails for
 * starting with a digit.
 */
#include "platform/TransferPolicy.h"

#include <gtest/gtest.h>

using platform::TransferPolicy::Scheme;

TEST(TransferPolicy, SchemesAreReadInLowerCaseWhateverTheirSpelling) {
    struct Case {
        const char* url;
        const char* scheme;
    };
    const Case cases[] = {
        {"https://host/a", "https"}, {"HTTPS://host/a", "https"}, {"hTtPs://host/a", "https"},
        {"FTPS://host/a", "ftps"},   {"mailto:someone@host", "mailto"}, {"svn+ssh://host", "svn+ssh"},
        {"/just/a/path", ""},        {"host:80/a", "host"},              {"1http://host", ""},
        {"://host", ""},             {"ht tp://host", ""},               {"no-colon", ""},
        {"", ""},                    {"h\xC3\xA9://host", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Scheme(c.url), c.scheme) << c.url;
}
