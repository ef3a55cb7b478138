// ctest-labels: threaded
#include "launchercore/app/TransferRate.h"

#include <gtest/gtest.h>

#include <thread>

using namespace launchercore;
using namespace std::chrono_literals;

// What the card shows while bytes flow at about 3000 per second, then at 1000, through two
// downloads: the rate of the last second, or since the first bytes in a download's first second,
// never the bytes spread over the time before the download.
TEST(TransferRate, IsTheRateOfTheLastSecondOrSinceTheFirstBytes) {
    const auto t0 = TransferRate::Clock::now();
    TransferRate rate;
    struct Step {
        const char* What;
        std::chrono::milliseconds At;
        int64_t Received;  // -1: another download begins
        int32_t Expected;
    };
    const std::vector<Step> steps = {
        {"the first bytes, a minute after the rate was made: nothing to tell yet", 60000ms, 1000, 0},
        {"half a second later, since the first bytes", 60500ms, 2500, 3000},
        {"still in the first second", 61000ms, 4000, 3000},
        {"over the last second", 61500ms, 5500, 3000},
        {"slower: over the last second, not since the start", 62500ms, 6500, 1000},
        {"another download begins: the rate shown stays", 63000ms, -1, 1000},
        {"its first bytes", 63200ms, 500, 1000},
        {"its own rate", 63700ms, 2000, 3000},
        {"a smaller count begins a download too", 64000ms, 100, 3000},
        {"and is measured from there", 64500ms, 1100, 2000},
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

TEST(TransferRate, SamplesOnAWorkerWhileTheMainThreadReads) {
    TransferRate rate;
    std::thread worker([&] {
        for (int64_t i = 0; i < 20000; ++i) {
            rate.Sample(i * 100);
            if (i % 1000 == 0) rate.Restart();
        }
    });
    int32_t seen = 0;
    for (int i = 0; i < 20000; ++i) seen = std::max(seen, rate.BytesPerSecond());
    worker.join();
    EXPECT_GE(seen, 0);
}
