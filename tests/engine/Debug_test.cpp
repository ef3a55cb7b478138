// ctest-labels: threaded
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "tests/support/TempDir.h"

TEST(Debug, LinesFromManyThreadsStayWhole) {
    testsupport::TempDir dir("debug-log");
    engine::Debug::SetLogFile(dir / "player.log");
    engine::Debug::SetConsoleEnabled(false);
    constexpr int threads = 8, lines = 400;
    const std::string padding(300, 'x');  // long lines would tear first
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &padding] {
            for (int i = 0; i < lines; ++i) {
                // Thread and line number make each text unique, so the set below can count the
                // lines.
                std::string text = std::to_string(t) + ":" + std::to_string(i) + ":" + padding;
                switch (i % 3) {
                    case 0: engine::Debug::Log(text); break;
                    case 1: engine::Debug::LogWarning(text); break;
                    default: engine::Debug::LogError(text); break;
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // The console setting is static, so it is switched back on for later tests.
    engine::Debug::SetConsoleEnabled(true);

    std::istringstream in(testsupport::ReadFile(dir / "player.log"));
    std::set<std::string> seen;
    std::string line;
    while (std::getline(in, line)) {
        // A line reads like "[info] 3:17:xxx", so the text starts two characters after the bracket
        // is found.
        auto body = line.substr(line.find("] ") + 2);
        ASSERT_EQ(body.substr(body.size() - padding.size()), padding) << line;
        const std::string level = line.substr(0, line.find("] ") + 1);
        ASSERT_TRUE(level == "[info]" || level == "[warning]" || level == "[error]") << line;
        seen.insert(body);
    }
    // Expects 8 * 400 = 3200 different texts. Two lines run together could still end in the
    // padding, but they would count as one and leave the set short.
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * lines));
}
