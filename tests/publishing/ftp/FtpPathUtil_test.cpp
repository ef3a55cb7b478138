/*
 * Checks the helpers that clean up, join and split FTP paths and the parser for dates sent by
 * servers. Path cases are tables of input and expected output. Date cases run under two time zones
 * through InZone, which changes TZ for the whole process and puts it back.
 */
#include "launchercore/publishing/ftp/FtpPathUtil.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/Environment.h"

namespace launchercore {
namespace {

TEST(FtpPathUtil, NormaliseJoinParentFileName) {
    // Backslashes become slashes, runs of slashes shrink to one and a trailing slash goes, except
    // for the root. An empty path becomes "./", which is why Join below yields "./a.txt".
    const std::pair<std::string, std::string> normalise[] = {
        {"\\pub//files/", "/pub/files"}, {"", "./"}, {"/", "/"}, {"///", "/"}, {"a\\b", "a/b"}, {"./x/", "./x"},
    };
    for (const auto& [in, out] : normalise) EXPECT_EQ(FtpPathUtil::Normalise(in), out) << in;

    EXPECT_EQ(FtpPathUtil::Join("/pub", {"files", "a.txt"}), "/pub/files/a.txt");
    EXPECT_EQ(FtpPathUtil::Join("", {"a.txt"}), "./a.txt");
    // A leading slash in a part does not restart the path at the root.
    EXPECT_EQ(FtpPathUtil::Join("/pub", {"/x"}), "/pub/x");
    EXPECT_EQ(FtpPathUtil::Join("/pub/", {"sub\\\\dir//", "f"}), "/pub/sub/dir/f");
    EXPECT_EQ(FtpPathUtil::Join("/", {}), "/");

    // The parent of "/a" is empty, not "/", while "/" is its own parent. A trailing slash is
    // dropped first, so "/pub/files/" gives "/pub".
    const std::pair<std::string, std::string> parent[] = {
        {"/pub/files/a.txt", "/pub/files"}, {"a.txt", "."}, {"/a", ""}, {"/", "/"}, {"/pub/files/", "/pub"},
    };
    for (const auto& [in, out] : parent) EXPECT_EQ(FtpPathUtil::Parent(in), out) << in;

    // With nothing after the last slash, the input comes back whole: "/pub/" stays "/pub/".
    const std::pair<std::string, std::string> fileName[] = {
        {"/pub/a.txt", "a.txt"}, {"/pub/", "/pub/"}, {"a.txt", "a.txt"}, {"", ""},
    };
    for (const auto& [in, out] : fileName) EXPECT_EQ(FtpPathUtil::FileName(in), out) << in;
}

// Runs the body with TZ set to `zone`, then restores the previous zone.
template <typename Body>
void InZone(const char* zone, Body body) {
    {
        // The inner block ends the life of this object, which restores TZ, before the last tzset.
        // Without the block, tzset would read the test zone again.
        testsupport::Environment environment;
        environment.Set("TZ", zone);
        ::tzset();
        body();
    }
    ::tzset();
}

std::time_t Seconds(FtpDateTime date) { return std::chrono::system_clock::to_time_t(date); }

TEST(FtpPathUtil, ServerDatesUnderTwoZones) {
    // 2023-03-05 14:07:09 UTC
    const std::time_t utcInstant = 1678025229;
    // The second zone is five hours behind UTC on 5 March, before its summer time starts on the
    // second Sunday, so 14:07 there is 19:07 UTC.
    for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        InZone(zone, [&] {
            EXPECT_EQ(Seconds(FtpPathUtil::ParseServerDate("20230305140709", FtpDateZone::Universal)), utcInstant);
            FtpDateTime fraction = FtpPathUtil::ParseServerDate("20230305140709.250", FtpDateZone::Universal);
            EXPECT_EQ(Seconds(fraction), utcInstant);
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(fraction.time_since_epoch()).count() % 1000,
                      250);
            // Local time: the same wall clock is another instant in another zone.
            std::tm local{};
            // tm counts years from 1900 and months from 0: 123 is 2023 and 2 is March.
            local.tm_year = 123, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = 14, local.tm_min = 7;
            local.tm_isdst = -1;
            // A date without a time means local midnight, so 14 h 7 min (50820 s) are added to
            // reach the same instant.
            EXPECT_EQ(Seconds(FtpPathUtil::ParseServerDate("Mar 5 2023", FtpDateZone::Local)) + 14 * 3600 + 7 * 60,
                      std::mktime(&local));
            FtpDateTime listed = FtpPathUtil::ParseServerDate("Mar 05 14:07", FtpDateZone::Local);
            ASSERT_NE(listed, FtpMinDate);
            std::time_t listedSeconds = Seconds(listed);
            std::tm parts{};
            ::localtime_r(&listedSeconds, &parts);
            std::time_t now = std::time(nullptr);
            std::tm today{};
            ::localtime_r(&now, &today);
            EXPECT_EQ(parts.tm_year, today.tm_year);  // a form without year takes the current year
            EXPECT_EQ(parts.tm_hour, 14);
            EXPECT_EQ(parts.tm_mday, 5);
        });
    }
}

TEST(FtpPathUtil, UnreadableDatesGiveTheMinimumDate) {
    // Wrong digit counts (13, 15), month 13, 30 February, hour 25, a dot without a fraction, a
    // double blank, a two-digit year, a one-digit hour, the years 330, 1600 and 9999, and digits
    // outside ASCII. None of them throws.
    for (const char* text : {"", "garbage", "2023030514070", "202303051407099", "20231305140709", "20230230120000",
                             "20230305250000", "20230305140709.", "Mar  5 2023", "Xyz 05 2023", "Mar 05 23",
                             "Mar 05 1:07", "03300514005140", "99991231235959", "Jan 1 1600", "２０２３0305140709"})
        EXPECT_EQ(FtpPathUtil::ParseServerDate(text, FtpDateZone::Universal), FtpMinDate) << text;
}

}  // namespace
}  // namespace launchercore
