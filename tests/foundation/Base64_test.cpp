#include "launchercore/foundation/Base64.h"

#include <gtest/gtest.h>

#include "launchercore/foundation/Errors.h"

using namespace launchercore;

TEST(Base64, RoundTripsAndKnownAnswers) {
    struct Case { std::string plain, encoded; };
    for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foob", "Zm9vYg=="}, Case{std::string("\0\xff\xfe", 3), "AP/+"}}) {
        EXPECT_EQ(Base64::Encode(c.plain), c.encoded);
        auto decoded = Base64::Decode(c.encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.plain);
    }
}

TEST(Base64, DecodingSkipsWhiteSpaceAndRejectsJunk) {
    auto bytes = Base64::Decode("Zm9v\r\nYg = =\n");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "foob");
    for (const char* bad : {"Zm9", "Zm9v!", "Z=9v", "Zg===", "===="}) {
        EXPECT_THROW(Base64::Decode(bad), FormatError) << bad;
    }
}
