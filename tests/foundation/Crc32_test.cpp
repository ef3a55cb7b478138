#include "launchercore/foundation/Crc32.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launchercore/foundation/Errors.h"

using namespace launchercore;

namespace {

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

TEST(Crc32, CheckValuesOfDefaultAndOtherPolynomials) {
    EXPECT_EQ(Crc32::Compute(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32::Compute(Bytes("")), 0u);
    // CRC-32C (Castagnoli) goes through the table of its own polynomial.
    EXPECT_EQ(Crc32::Compute(0x82F63B78u, 0xFFFFFFFFu, Bytes("123456789")), 0xE3069283u);
    EXPECT_EQ(Crc32::Compute(Crc32::DefaultPolynomial, Crc32::DefaultSeed, Bytes("123456789")), 0xCBF43926u);
    // A seed continues an earlier computation.
    EXPECT_EQ(Crc32::Compute(~Crc32::Compute(Bytes("12345")), Bytes("6789")), 0xCBF43926u);
    EXPECT_EQ(Crc32::Compute(0x82F63B78u, ~Crc32::Compute(0x82F63B78u, 0xFFFFFFFFu, Bytes("1234")), Bytes("56789")),
              0xE3069283u);
}

TEST(Crc32, BlocksAndOffsetsGiveTheSameHashAsOneFeed) {
    for (uint32_t polynomial : {Crc32::DefaultPolynomial, 0x82F63B78u}) {
        Crc32 crc(polynomial, 0xFFFFFFFFu);
        EXPECT_EQ(crc.HashSize(), 32);
        crc.Feed(Bytes("123456789"));
        std::vector<uint8_t> whole = crc.Finish();

        std::string padded = "xx123456789yyy";
        crc.Feed(Bytes(padded), 2, 4);
        crc.Feed(Bytes(padded), 6, 0);
        crc.Feed(Bytes(padded), 6, 5);
        EXPECT_EQ(crc.Finish(), whole);

        crc.Feed(Bytes("junk"));
        crc.Initialize();
        crc.Feed(Bytes("123456789"));
        EXPECT_EQ(crc.Finish(), whole);

        EXPECT_THROW(crc.Feed(Bytes(padded), 10, 5), ArgumentOutOfRangeError);
        EXPECT_THROW(crc.Feed(Bytes(padded), 15, 0), ArgumentOutOfRangeError);
    }
    Crc32 crc;
    crc.Feed(Bytes("123456789"));
    EXPECT_EQ(crc.Finish(), (std::vector<uint8_t>{0xCB, 0xF4, 0x39, 0x26}));
}
