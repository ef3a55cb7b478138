// ctest-labels: threaded
#include "launchercore/app/TransferRate.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace launchercore;
using namespace std::chrono_literals;

// What the card shows while a server sends a second's worth at once, once a second (about 24 KiB
// per second), then less, through two downloads: nothing until a second of the download lies
// behind its rate, then the bytes of at least the last second; never bytes spread over the
// microseconds in which they arrived together, nor the rate of an earlier download.
TEST(TransferRate, IsTheRateOfAtLeastTheLastSecondOfTheDownload) {
    const auto t0 = TransferRate::Clock::now();
    TransferRate rate;
    struct Step {
        const char* What;
        std::chrono::microseconds At;
        int64_t Received;  // -1: another download begins
        std::optional<int32_t> Expected;
    };
    const std::vector<Step> steps = {
        {"the first bytes, a minute after the rate was made: nothing to tell yet", 60000000us, 8192, std::nullopt},
        {"the rest of what the server sent at once, microseconds later", 60000030us, 24320, std::nullopt},
        {"half a second later, nothing more came", 60500000us, 24320, std::nullopt},
        {"a second later, the next second's worth", 61000030us, 48640, 24320},
        {"and the next", 62000030us, 72960, 24320},
        {"slower: over the last second, not since the start", 63000030us, 79040, 6080},
        {"another download begins: no rate until it has its own", 63100000us, -1, std::nullopt},
        {"its first bytes", 63200000us, 500, std::nullopt},
        {"half a second later", 63700000us, 2000, std::nullopt},
        {"a second after its first bytes", 64200000us, 3500, 3000},
        {"a smaller count begins a download too", 64500000us, 100, std::nullopt},
        {"and is measured from there, a second later", 65500000us, 1100, 1000},
    };
    for (const Step& step : steps) {
        if (step.Received < 0) {
            rate.Restart();
        } else {
            rate.Sample(step.Received, t0 + step.At);
        }
        EXPECT_EQ(rate.BytesPerSecond(), step.Expected) << step.What;
    }
}

// A download is stalled once nothing came for a few seconds, counted from its first bytes or the
// last that came; samples that bring nothing new do not count, and another download begins
// unstalled.
TEST(TransferRate, IsStalledOnceNoByteCameForAFewSeconds) {
    const auto t0 = TransferRate::Clock::now();
    const std::chrono::microseconds stall = TransferRate::StallTime;
    TransferRate rate;
    EXPECT_FALSE(rate.Stalled(t0 + 10 * stall)) << "no download yet";
    struct Step {
        const char* What;
        std::chrono::microseconds At;
        int64_t Received;  // -1: another download begins; -2: no sample, only the question
        bool Stalled;
    };
    const std::vector<Step> steps = {
        {"the first bytes", 0us, 8192, false},
        {"just before the stall time, nothing more", stall - 1us, -2, false},
        {"a sample that brings nothing new", stall - 1us, 8192, false},
        {"the stall time after the last bytes", stall, -2, true},
        {"bytes again", stall + 500000us, 9000, false},
        {"and nothing for the stall time after them", 2 * stall + 500000us, -2, true},
        {"another download begins", 2 * stall + 600000us, -1, false},
        {"long after, without a sample of its own", 10 * stall, -2, false},
        {"its first sample, with nothing yet", 10 * stall, 0, false},
        {"nothing comes for the stall time", 11 * stall, 0, true},
    };
    for (const Step& step : steps) {
        if (step.Received == -1) {
            rate.Restart();
        } else if (step.Received >= 0) {
            rate.Sample(step.Received, t0 + step.At);
        }
        EXPECT_EQ(rate.Stalled(t0 + step.At), step.Stalled) << step.What;
    }
}

TEST(TransferRate, SamplesOnAWorkerWhileTheMainThreadReads) {
    TransferRate rate;
    std::thread worker([&] {
        for (int64_t i = 0; i < 20000; ++i) {
            rate.Sample(i * 100);
            if (i % 1000 == 0) rate.Restart();
        }
    });
    int32_t seen = 0;
    for (int i = 0; i < 20000; ++i) {
        seen = std::max(seen, rate.BytesPerSecond().value_or(0));
        rate.Stalled();
    }
    worker.join();
    EXPECT_GE(seen, 0);
}
