// ctest-labels: threaded
#include "launchercore/app/TransferRate.h"

#include <gtest/gtest.h>

#include <thread>

#include "launchercore/app/EditionController.h"

using namespace launchercore;
using namespace std::chrono_literals;

TEST(TransferRate, ChangesAtMostOncePerSecondAndStartsOverForEachFile) {
    const auto t0 = TransferRate::Clock::now();
    TransferRate rate(t0);
    struct Step {
        const char* What;
        std::chrono::milliseconds At;
        int64_t Received;  // -1: the file ended
        int32_t Expected;
    };
    const std::vector<Step> steps = {
        {"too early for a first rate", 500ms, 1000, 0},
        {"two seconds after the start", 2000ms, 3000, 1500},
        {"half a second later: unchanged", 2500ms, 5000, 1500},
        {"the file ends", 3000ms, -1, 1500},
        {"the next file is measured from zero", 4000ms, 500, 500},
        {"a smaller count without an end notice is a new file too", 6000ms, 100, 50},
    };
    for (const Step& step : steps) {
        if (step.Received < 0) {
            rate.Restart(t0 + step.At);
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

TEST(EditionController, TheDownloadTextShowsPercentSizesAndRate) {
    EXPECT_EQ(EditionController::DownloadText(42, 1536, 3 << 20, 2048), "42% - 1.5 KiB/3 MiB - 2 KiB/s");
    EXPECT_EQ(EditionController::DownloadText(0, 0, 0, 0), "0% - 0 B/0 B - 0 B/s");
}
