// ctest-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "tests/support/TempDir.h"

using namespace launchercore;

namespace {

// The update worker reads texts while the main thread switches the language: every answer is a
// whole table's text, never the empty text of a table being built.
TEST(LocalizationThreadsTest, GetOnAWorkerWhileTheMainThreadLoads) {
    testsupport::TempDir temp{"localization-threads"};
    engine::Debug::SetConsoleEnabled(false);
    engine::PlayerPrefs::SetFile(temp / "prefs.json");
    engine::Resources::SetRoot(temp / "resources");
    // Both languages get the same 200 keys, and every text is its own language code. Any answer
    // other than en or de therefore comes from a missing or unfinished table.
    for (const char* code : {"en", "de"}) {
        std::string json = R"({"entries":[)";
        for (int i = 0; i < 200; ++i)
            json += std::string(i ? "," : "") + R"({"key":"k)" + std::to_string(i) + R"(","text":")" + code + R"("})";
        testsupport::WriteFile(temp / "resources" / code / "main.json", json + "]}");
    }
    LocalizationManager& manager = LocalizationManager::Instance();
    // Loaded before the worker starts, so its first lookup already finds a complete table.
    manager.Load("en");

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread worker([&] {
        // The worker stops as soon as the main thread has finished its loads; the fixed limit
        // bounds the loop in any case.
        for (int i = 0; i < 200000 && !done; ++i) {
            std::string text = manager.Get("k" + std::to_string(i % 200));
            if (text != "en" && text != "de") ++wrong;
            (void)manager.CurrentLanguage();
        }
    });
    // Even rounds load German and odd ones English, so starting from English every one of the 200
    // loads changes the language.
    for (int i = 0; i < 200; ++i) manager.Load(i % 2 ? "en" : "de");
    done = true;
    worker.join();
    EXPECT_EQ(wrong, 0);
}

TEST(LocalizationThreadsTest, FirstUseFromTwoThreadsCreatesOneManager) {
    testsupport::TempDir temp{"localization-threads"};
    engine::Debug::SetConsoleEnabled(false);
    engine::PlayerPrefs::SetFile(temp / "prefs.json");
    engine::Resources::SetRoot(temp / "resources");
    // Each thread writes its own element and the comparison waits for the join, so the array needs
    // no lock.
    LocalizationManager* seen[2] = {};
    std::thread other([&] { seen[0] = &LocalizationManager::Instance(); });
    seen[1] = &LocalizationManager::Instance();
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
