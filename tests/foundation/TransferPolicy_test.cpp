#include "launchercore/foundation/TransferPolicy.h"

#include <gtest/gtest.h>

using namespace launchercore;

TEST(TransferPolicy, RedactsCredentialsAndQueries) {
    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"https://host/a/b", "https://host/a/b"},
                          Case{"ftp://user:secret@host/file", "ftp://***@host/file"},
                          Case{"https://host/profile?access_token=abc", "https://host/profile?***"},
                          Case{"https://host/callback#access_token=abc", "https://host/callback#***"},
                          Case{"not a url", "not a url"}}) {
        EXPECT_EQ(TransferPolicy::Redact(c.in), c.out);
    }
}
