#include "launchercore/foundation/StringCompression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launchercore/foundation/Errors.h"

using namespace launchercore;

TEST(StringCompression, RoundTripsAtEveryLevel) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "Grüße " + std::to_string(i % 37) + "\n";
    for (int level : {StringCompression::DefaultLevel, 0, 1, 6, StringCompression::BestLevel}) {
        std::vector<uint8_t> packed = StringCompression::Compress(text, level);
        EXPECT_EQ(packed[0] & 0x0F, 8) << "zlib header with deflate";
        EXPECT_EQ(((packed[0] << 8) | packed[1]) % 31, 0) << "zlib header check bits";
        EXPECT_EQ(StringCompression::Decompress(packed), text);
        EXPECT_EQ(StringCompression::DecompressFromBase64(StringCompression::CompressToBase64(text, level)), text);
    }
    EXPECT_LT(StringCompression::Compress(text, StringCompression::BestLevel).size(), text.size() / 10);
    EXPECT_EQ(StringCompression::Decompress(StringCompression::Compress("")), "");
    // What another zlib writer produced: "hello" at the default level.
    EXPECT_EQ(StringCompression::DecompressFromBase64("eJzLSM3JyQcABiwCFQ=="), "hello");
    EXPECT_THROW(StringCompression::Compress("x", 10), ArgumentOutOfRangeError);
    EXPECT_THROW(StringCompression::Compress("x", -2), ArgumentOutOfRangeError);
}

TEST(StringCompression, DamagedStreamsAreFormatErrors) {
    std::vector<uint8_t> packed = StringCompression::Compress(std::string(5000, 'a') + "tail");
    std::vector<uint8_t> truncated(packed.begin(), packed.end() - 6);
    std::vector<uint8_t> trailing = packed;
    trailing.push_back(0);
    std::vector<uint8_t> badChecksum = packed;
    badChecksum.back() ^= 1;
    std::vector<uint8_t> notZlib{'h', 'e', 'l', 'l', 'o'};
    for (const auto& bad : {truncated, trailing, badChecksum, notZlib, std::vector<uint8_t>{}}) {
        EXPECT_THROW(StringCompression::Decompress(bad), FormatError);
    }
}
