/*
 * Checks how download progress turns a total and a received byte count into a whole percent, and
 * how a caller's own state object travels with it.
 */
#include "launchercore/installation/DownloadProgressArgs.h"

#include <gtest/gtest.h>

#include <string>

using launchercore::DownloadProgressArgs;

TEST(DownloadProgressArgs, PercentIsTruncatedAndAZeroTotalGivesZero) {
    struct Case {
        int64_t total, received;
        int32_t percent;
    };
    // The percent is cut off, not rounded: 8191 of 16384 is about 49.99 and gives 49. A total of
    // zero or below gives 0 whatever was received.
    for (auto c : {Case{16384, 8191, 49}, Case{16384, 16384, 100}, Case{16384, 0, 0}, Case{0, 0, 0}, Case{0, 500, 0},
                   Case{-1, 500, 0}, Case{3, 1, 33}, Case{int64_t{1} << 40, int64_t{1} << 39, 50}}) {
        DownloadProgressArgs args(c.total, c.received);
        EXPECT_EQ(args.Percent, c.percent) << c.received << " of " << c.total;
        EXPECT_EQ(args.TotalBytes, c.total);
        EXPECT_EQ(args.ReceivedBytes, c.received);
    }
}

TEST(DownloadProgressArgs, UserStateForms) {
    DownloadProgressArgs stateOnly(std::any(std::string("token")));
    EXPECT_EQ(std::any_cast<std::string>(stateOnly.UserState), "token");
    EXPECT_EQ(stateOnly.Percent, 0);
    DownloadProgressArgs withPercent(int32_t{42}, std::any(7));
    EXPECT_EQ(withPercent.Percent, 42);
    EXPECT_EQ(std::any_cast<int>(withPercent.UserState), 7);
}
