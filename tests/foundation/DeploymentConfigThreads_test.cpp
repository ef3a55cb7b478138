// ctest-labels: threaded
// The deployment settings read on one thread while another replaces them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "launchercore/foundation/DeploymentConfig.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;

namespace {

// A reader keeps the whole record it took, however often the settings are replaced meanwhile.
TEST(DeploymentConfigThreads, AReaderKeepsTheRecordItTookWhileAnotherThreadReplacesIt) {
    testsupport::TestWorld world;
    DeploymentConfig first = DeploymentConfig::Current();
    first.PassPhrase = first.Extra["mark"] = "first";
    DeploymentConfig second = first;
    second.PassPhrase = second.Extra["mark"] = "second";
    DeploymentConfig::SetCurrent(first);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    int mixed = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            const DeploymentConfig& taken = DeploymentConfig::Current();
            std::this_thread::yield();
            mixed += taken.PassPhrase != taken.Extra.at("mark");
            ++reads;
        }
    });
    // Replaces until the reader has read often enough, however late its thread starts.
    for (int i = 0; i < 2000 || reads.load() < 200; ++i) DeploymentConfig::SetCurrent(i % 2 ? first : second);
    stop.store(true);
    reader.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
