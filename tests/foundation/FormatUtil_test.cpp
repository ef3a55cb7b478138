/*
 * Checks how byte counts are written in steps of 1024 and of 1000, which decimals settings are
 * refused, and that the version text parses with a usable last part.
 */
#include <gtest/gtest.h>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FormatUtil.h"
#include "launchercore/foundation/VersionNumber.h"

using namespace launchercore;

TEST(FormatUtil, FormatsByteCountsWithHalvesToEven) {
    struct Case {
        int64_t bytes;
        int decimals;
        const char* binary;
        const char* decimal;
    };
    // Trailing zeros are dropped, and the unit is chosen before rounding: 1048575 is still below 1
    // MiB, so it stays in KiB and rounds up to 1024 KiB. Negative counts are not scaled at all.
    // INT64_MAX lies just under 8 EiB and rounds to it.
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
    // The neighbours of the allowed range; the table above uses both of its ends, 0 and 15.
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
