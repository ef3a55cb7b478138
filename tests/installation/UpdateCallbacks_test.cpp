/*
 * Tests how UpdateCallbacks hands an engine's events to the handlers set on it. The first test
 * raises the members with no handler set, then installs recording handlers and raises the same
 * sequence from a second thread, so that order, arguments and calling thread can be compared. The
 * second test follows one object while handlers are set, refused and replaced. Handlers write to
 * local variables they capture by reference, so those must outlive the raises, and the engine
 * thread must be joined before they are read.
 */
#include "launchercore/installation/UpdateCallbacks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using launchercore::UpdateCallbacks;

// What an engine relies on: it raises every member unconditionally, set or not, and a member
// that has a handler calls it at once, on the engine's own thread, with the arguments as raised.
TEST(UpdateCallbacks, EveryMemberStartsAsANoOpAndCanBeRaised) {
    UpdateCallbacks callbacks;
    const std::runtime_error error("failure");
    // Captures by reference, so the second run on the engine thread sees the handlers that were
    // set after this lambda was made.
    const auto raiseAll = [&] {
        callbacks.FileFinished("a.txt");
        callbacks.FileStarted("b.txt");
        callbacks.Status("status title", "status text");
        callbacks.Fault("fault title", "fault text", error);
        callbacks.Error("error title", "error text", error);
        callbacks.OperationStarted("started");
        callbacks.OperationFinished("finished");
        callbacks.OverallRange(0, 100000);
        callbacks.StepRange(0, 5);
        callbacks.OverallAdvance();
        callbacks.StepAdvance();
        // Both byte counts have only zeros in their low 32 bits, so narrowing them to 32 bits
        // anywhere on the way would report 0 instead of 21474836480 and 25769803776.
        callbacks.DownloadProgress(int64_t{5} << 32, int64_t{6} << 32, 83);
        callbacks.DownloadCompleted();
    };
    EXPECT_NO_THROW(raiseAll());

    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    // Needs no lock: only the engine thread records, and the test reads the vectors after joining
    // it.
    const auto record = [&](const std::string& what) {
        seen.push_back(what);
        threads.push_back(std::this_thread::get_id());
    };
    using Text = const std::string&;
    callbacks.FileFinished.Set([&](Text path) { record("FileFinished " + path); });
    callbacks.FileStarted.Set([&](Text path) { record("FileStarted " + path); });
    callbacks.Status.Set([&](Text title, Text text) { record("Status " + title + "|" + text); });
    callbacks.Fault.Set([&](Text title, Text text, const std::exception& e) {
        record("Fault " + title + "|" + text + "|" + e.what());
    });
    callbacks.Error.Set([&](Text title, Text text, const std::exception& e) {
        record("Error " + title + "|" + text + "|" + e.what());
    });
    callbacks.OperationStarted.Set([&](Text text) { record("OperationStarted " + text); });
    callbacks.OperationFinished.Set([&](Text text) { record("OperationFinished " + text); });
    callbacks.OverallRange.Set([&](int32_t start, int32_t total) {
        record("OverallRange " + std::to_string(start) + " " + std::to_string(total));
    });
    callbacks.StepRange.Set([&](int32_t start, int32_t total) {
        record("StepRange " + std::to_string(start) + " " + std::to_string(total));
    });
    callbacks.OverallAdvance.Set([&] { record("OverallAdvance"); });
    callbacks.StepAdvance.Set([&] { record("StepAdvance"); });
    callbacks.DownloadProgress.Set([&](int64_t received, int64_t total, int32_t percent) {
        record("DownloadProgress " + std::to_string(received) + " " + std::to_string(total) + " " +
               std::to_string(percent));
    });
    callbacks.DownloadCompleted.Set([&] { record("DownloadCompleted"); });

    std::thread engine(raiseAll);
    // Must be read before join(), because a joined std::thread reports the id of no thread.
    const std::thread::id engineThread = engine.get_id();
    engine.join();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "FileFinished a.txt",
                        "FileStarted b.txt",
                        "Status status title|status text",
                        "Fault fault title|fault text|failure",
                        "Error error title|error text|failure",
                        "OperationStarted started",
                        "OperationFinished finished",
                        "OverallRange 0 100000",
                        "StepRange 0 5",
                        "OverallAdvance",
                        "StepAdvance",
                        "DownloadProgress 21474836480 25769803776 83",
                        "DownloadCompleted",
                    }));
    // Checks the count as well as the id: one entry for each of the 13 raises, so a handler
    // deferred to another thread or run twice fails here.
    EXPECT_EQ(threads, std::vector<std::thread::id>(13, engineThread));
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
    // The count reaches 2 only if the first handler is still in place after the null one was
    // passed.
    EXPECT_EQ(seen.size(), 2u);

    callbacks.Error.Set([&](const std::string&, const std::string&, const std::exception&) { seen.push_back("second"); });
    callbacks.Error("t", "x", std::runtime_error("e"));
    EXPECT_EQ(seen.back(), "second") << "handlers are replaced, not accumulated";
    // The size is what rules out accumulation: if the old handler had run before the new one, the
    // last entry would still be "second" but there would be 4 entries.
    EXPECT_EQ(seen.size(), 3u);

    int64_t received = 0, total = 0;
    int32_t percent = 0;
    callbacks.DownloadProgress.Set([&](int64_t r, int64_t t, int32_t p) { received = r, total = t, percent = p; });
    // The three arguments differ from each other, so a swapped pair would show in the checks
    // below.
    callbacks.DownloadProgress(int64_t{5} << 32, int64_t{6} << 32, 83);
    EXPECT_EQ(received, int64_t{5} << 32);
    EXPECT_EQ(total, int64_t{6} << 32);
    EXPECT_EQ(percent, 83);
}
