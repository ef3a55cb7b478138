/*
 * Checks the rolling checksum that finds candidate blocks, and the lookup of hash and checksum
 * algorithms by name. The checksum tests start from sums worked out by hand, then hold Rotate
 * against a fresh Calculate, since a scan relies on the two agreeing. The lookup tests cover exact
 * names, digests over part of a buffer and the error text for unknown names.
 */
#include <gtest/gtest.h>

#include "DeltaFixtures.h"
#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/DeltaFormat.h"
#include "launchercore/installation/delta/RollingAdlerChecksum.h"

using namespace deltatest;

// The low half is a = 1 + 97 + 98 + 99 = 295; the high half adds up a after each byte, 98 + 196 +
// 295 = 589. Rotating 'a' out and 'd' in gives a = 295 - 97 + 100 = 298 and b = 589 - 3 * 97 + 298
// - 1 = 595.
TEST(RollingAdlerChecksum, KnownSumsAndRotation) {
    RollingAdlerChecksum sum;
    auto abcd = Bytes("abcd");
    std::uint32_t abc = sum.Calculate(abcd, 0, 3);
    EXPECT_EQ(abc & 0xFFFF, 295u);
    EXPECT_EQ(abc >> 16, 589u);
    std::uint32_t bcd = sum.Rotate(abc, 'a', 'd', 3);
    EXPECT_EQ(bcd & 0xFFFF, 298u);
    EXPECT_EQ(bcd >> 16, 595u);
    EXPECT_EQ(bcd, sum.Calculate(abcd, 1, 3));
    EXPECT_EQ(sum.Calculate(abcd, 0, 0), 1u);  // a starts at 1, b at 0
}

TEST(RollingAdlerChecksum, RotationEqualsRecalculationAtEveryWindowSize) {
    RollingAdlerChecksum sum;
    auto text = RandomBytes(40000, 7);
    std::vector<std::uint8_t> buffer(text.begin(), text.end());
    buffer[100] = 0xFF;  // make sure the largest byte value rolls through too
    for (std::int32_t window : {1, 128, 2048, 31744}) {
        std::uint32_t checksum = sum.Calculate(buffer, 0, window);
        for (std::int32_t i = 0; i + window < static_cast<std::int32_t>(buffer.size()); ++i) {
            // The sum is carried from step to step, so an error in one rotation would show in
            // those after it.
            checksum = sum.Rotate(checksum, buffer[i], buffer[i + window], window);
            ASSERT_EQ(checksum, sum.Calculate(buffer, i + 1, window)) << "window " << window << " at " << i;
        }
    }
}

TEST(RollingAdlerChecksum, RangeOutsideTheBufferFails) {
    RollingAdlerChecksum sum;
    auto buffer = Bytes("0123456789");
    EXPECT_THROW(sum.Calculate(buffer, 5, 6), ArgumentOutOfRangeError);
    EXPECT_THROW(sum.Calculate(buffer, -1, 2), ArgumentOutOfRangeError);
    EXPECT_THROW(sum.Calculate(buffer, 0, -1), ArgumentOutOfRangeError);
    // A start equal to the size is valid as long as the length is zero.
    EXPECT_NO_THROW(sum.Calculate(buffer, 10, 0));
}

TEST(DeltaAlgorithms, LookupIsExactAndNamesTheUnknown) {
    auto sha1 = DeltaHashes::ByName(DeltaFormat::Sha1Name());
    EXPECT_EQ(sha1->Name(), DeltaFormat::Sha1Name());
    EXPECT_EQ(sha1->HashLength(), 20);
    auto abc = Bytes("xabcx");
    auto digest = sha1->ComputeHash(abc, 1, 3);
    EXPECT_EQ(BlockSignature({0, 0, digest, 0}).ToText(), "0 0 0 a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_THROW(sha1->ComputeHash(abc, 3, 3), ArgumentOutOfRangeError);
    EXPECT_EQ(DeltaRollingSums::ByName(DeltaFormat::RollingSumName())->Name(), DeltaFormat::RollingSumName());

    std::string lower = DeltaFormat::Sha1Name();
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    try {
        DeltaHashes::ByName(lower);
        FAIL();
    } catch (const UnsupportedAlgorithmError& e) {
        EXPECT_NE(std::string(e.what()).find(lower), std::string::npos);
    }
    try {
        DeltaRollingSums::ByName("crc32");
        FAIL();
    } catch (const UnsupportedAlgorithmError& e) {
        EXPECT_NE(std::string(e.what()).find("crc32"), std::string::npos);
        // The message must also say which kind of algorithm was looked up.
        EXPECT_NE(std::string(e.what()).find("rolling"), std::string::npos);
    }
}
