#include <gtest/gtest.h>

#include <list>
#include <ranges>
#include <sstream>
#include <string>

#include "launchercore/foundation/ByteArrayUtil.h"
#include "launchercore/foundation/EnumerableUtil.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FormatUtil.h"
#include "launchercore/foundation/StringCompression.h"
#include "launchercore/foundation/VersionNumber.h"

using namespace launchercore;

TEST(FormatUtil, FormatsByteCountsWithHalvesToEven) {
    struct Case {
        int64_t bytes;
        int decimals;
        const char* binary;
        const char* decimal;
    };
    for (const Case& c : {Case{0, 2, "0 B", "0 B"}, Case{1023, 2, "1023 B", "1.02 kB"},
                          Case{1024, 2, "1 KiB", "1.02 kB"}, Case{1536, 2, "1.5 KiB", "1.54 kB"},
                          Case{1152, 2, "1.12 KiB", "1.15 kB"},  // 1.125: half goes down to even
                          Case{1408, 2, "1.38 KiB", "1.41 kB"},  // 1.375: half goes up to even
                          Case{1500, 0, "1 KiB", "2 kB"}, Case{2500, 0, "2 KiB", "2 kB"},  // 2.5 -> 2
                          Case{1048576, 2, "1 MiB", "1.05 MB"}, Case{1048575, 2, "1024 KiB", "1.05 MB"},
                          Case{-5000000, 2, "-5000000 B", "-5000000 B"},
                          Case{INT64_MAX, 3, "8 EiB", "9.223 EB"}, Case{1234567, 15, "1.177374839782715 MiB", "1.234567 MB"}}) {
        EXPECT_EQ(FormatUtil::FormatBytesBinary(c.bytes, c.decimals), c.binary) << c.bytes;
        EXPECT_EQ(FormatUtil::FormatBytesDecimal(c.bytes, c.decimals), c.decimal) << c.bytes;
    }
    for (int bad : {-1, 16}) {
        EXPECT_THROW(FormatUtil::FormatBytesBinary(1, bad), ArgumentOutOfRangeError);
        EXPECT_THROW(FormatUtil::FormatBytesDecimal(1, bad), ArgumentOutOfRangeError);
    }
}

TEST(FormatUtil, AssemblyVersionHasFourParts) {
    VersionNumber v(FormatUtil::AssemblyVersion());
    EXPECT_GE(v.Revision(), 0);
    EXPECT_TRUE(FormatUtil::CheckUrl("https://127.0.0.1/anything"));
}

TEST(ByteArrayUtil, ComparesLengthThenBytes) {
    std::vector<uint8_t> a{1, 2, 3}, same{1, 2, 3}, differentLast{1, 2, 4}, shorter{1, 2}, empty;
    EXPECT_TRUE(ByteArrayUtil::AreEqual(a, same));
    EXPECT_FALSE(ByteArrayUtil::AreEqual(a, differentLast));
    EXPECT_FALSE(ByteArrayUtil::AreEqual(a, shorter));
    EXPECT_FALSE(ByteArrayUtil::AreEqual(empty, a));
    EXPECT_TRUE(ByteArrayUtil::AreEqual(empty, std::vector<uint8_t>{}));
}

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

TEST(EnumerableUtil, CopiesAnySequenceInOrder) {
    std::list<std::string> names{"b", "a", "c"};
    EXPECT_EQ(EnumerableUtil::ToList(names), (std::vector<std::string>{"b", "a", "c"}));
    // A single-pass sequence is walked once.
    std::istringstream words("3 1 2");
    EXPECT_EQ(EnumerableUtil::ToList(std::views::istream<int>(words)), (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(EnumerableUtil::ToList(std::vector<int>{}).empty());
}
