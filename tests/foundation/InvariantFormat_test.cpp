/*
 * Checks that number parsing takes the whole text or answers nothing, and that numbers are
 * formatted with a point and fixed decimals.
 */
#include "launchercore/foundation/InvariantFormat.h"

#include <gtest/gtest.h>

using namespace launchercore;

TEST(InvariantFormat, ParsesOnlyWholeAsciiNumbers) {
    EXPECT_EQ(InvariantFormat::ParseInt64("42"), 42);
    EXPECT_EQ(InvariantFormat::ParseInt64("-7"), -7);
    EXPECT_EQ(InvariantFormat::ParseInt64("+7"), 7);
    for (const char* bad : {"", "-", "4 2", " 42", "42x", "99999999999999999999", "٤٢"})
        EXPECT_FALSE(InvariantFormat::ParseInt64(bad)) << bad;
    // One more than the largest 32-bit value, 2147483647: overflow gives no value instead of
    // wrapping.
    EXPECT_FALSE(InvariantFormat::ParseInt32("2147483648"));
    EXPECT_EQ(InvariantFormat::FormatFixed(1.5, 2), "1.50");
    EXPECT_EQ(InvariantFormat::FormatInteger(-12), "-12");
}
