#include "launchercore/installation/UpdateCallbacks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using launchercore::UpdateCallbacks;

TEST(UpdateCallbacks, EveryMemberStartsAsANoOpAndCanBeRaised) {
    UpdateCallbacks callbacks;
    std::runtime_error error("failure");
    callbacks.FileFinished("a.txt");
    callbacks.FileStarted("a.txt");
    callbacks.Status("title", "text");
    callbacks.Fault("title", "text", error);
    callbacks.Error("title", "text", error);
    callbacks.OperationStarted("text");
    callbacks.OperationFinished("text");
    callbacks.OverallRange(0, 10);
    callbacks.StepRange(0, 5);
    callbacks.OverallAdvance();
    callbacks.StepAdvance();
    callbacks.DownloadProgress(8191, 16384, 49);
    callbacks.DownloadCompleted();
}

TEST(UpdateCallbacks, ASetterReplacesTheHandlerAndAnEmptyHandlerKeepsTheCurrentOne) {
    UpdateCallbacks callbacks;
    std::vector<std::string> seen;
    callbacks.Error.Set([&](const std::string& title, const std::string& text, const std::exception& error) {
        seen.push_back(title + "|" + text + "|" + error.what());
    });
    callbacks.Error("Update failed", "file a.bin", std::runtime_error("disk full"));
    EXPECT_EQ(seen, std::vector<std::string>{"Update failed|file a.bin|disk full"});

    callbacks.Error.Set(nullptr);  // refused: the first handler stays
    callbacks.Error("t", "x", std::runtime_error("e"));
    EXPECT_EQ(seen.size(), 2u);

    callbacks.Error.Set([&](const std::string&, const std::string&, const std::exception&) { seen.push_back("second"); });
    callbacks.Error("t", "x", std::runtime_error("e"));
    EXPECT_EQ(seen.back(), "second") << "handlers are replaced, not accumulated";
    EXPECT_EQ(seen.size(), 3u);

    int64_t received = 0, total = 0;
    int32_t percent = 0;
    callbacks.DownloadProgress.Set([&](int64_t r, int64_t t, int32_t p) { received = r, total = t, percent = p; });
    callbacks.DownloadProgress(int64_t{5} << 32, int64_t{6} << 32, 83);
    EXPECT_EQ(received, int64_t{5} << 32);
    EXPECT_EQ(total, int64_t{6} << 32);
    EXPECT_EQ(percent, 83);
}
