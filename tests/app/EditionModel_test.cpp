// ctest-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "launchercore/app/EditionModel.h"

using namespace launchercore;

// Checks the edition model without a controller: its starting values, what raises Changed, the
// order and removal of handlers, and handlers that come and go on other threads. The model and
// each of its two progress models raise separate events, so a listener hears only the one it
// subscribed to. Progress numbers and texts are plain data that raise nothing.
TEST(EditionModel, StartsUndecidedWithIdleEmptyProgress) {
    EditionModel model;
    EXPECT_EQ(model.State(), EditionState::Initial);
    for (const ProgressModel* progress : {&model.UpdateProgress, &model.PackageProgress}) {
        EXPECT_EQ(progress->State(), ProgressState::Idle);
        EXPECT_EQ(std::vector<int32_t>({progress->Base, progress->Maximum, progress->Value, progress->Base2,
                                        progress->Maximum2, progress->Value2}),
                  std::vector<int32_t>(6, 0));
        EXPECT_TRUE(progress->Title.empty());
        EXPECT_TRUE(progress->Detail.empty());
    }
}

TEST(EditionModel, OnlyStateChangesRaiseChangedAndEveryStateChangeDoes) {
    EditionModel model;
    std::vector<std::string> raised;
    model.Changed.Add([&] { raised.push_back("edition"); });
    model.UpdateProgress.Changed.Add([&] { raised.push_back("update"); });
    model.PackageProgress.Changed.Add([&] { raised.push_back("package"); });

    model.UpdateProgress.Value = 5;
    model.UpdateProgress.Title = "title";
    model.PackageProgress.Maximum2 = 100;
    EXPECT_TRUE(raised.empty());

    model.SetState(EditionState::Ready);
    model.SetState(EditionState::Ready);  // the same state raises again
    // Working is a new state, while Idle is the state the package progress already had; both
    // raise, each on its own event and not on the model's.
    model.UpdateProgress.SetState(ProgressState::Working);
    model.PackageProgress.SetState(ProgressState::Idle);
    EXPECT_EQ(raised, (std::vector<std::string>{"edition", "edition", "update", "package"}));
    EXPECT_EQ(model.State(), EditionState::Ready);
}

TEST(EditionModel, HandlersRunInOrderAndReadTheNewState) {
    EditionModel model;
    std::vector<std::pair<int, EditionState>> calls;
    auto first = model.Changed.Add([&] { calls.emplace_back(1, model.State()); });
    model.Changed.Add([&] { calls.emplace_back(2, model.State()); });
    model.SetState(EditionState::Installing);
    model.Changed.Remove(first);
    model.Changed.Remove(first);  // a second removal changes nothing
    model.Changed.Remove(12345);  // nor does a token that was never given
    model.SetState(EditionState::Ready);
    // Installing reaches both handlers in the order they were added; after the removal Ready
    // reaches the second alone, so three calls in all.
    EXPECT_EQ(calls, (std::vector<std::pair<int, EditionState>>{
                         {1, EditionState::Installing}, {2, EditionState::Installing}, {2, EditionState::Ready}}));
    EXPECT_EQ(model.Changed.HandlerCount(), 1u);
}

TEST(EditionModel, HandlersComeAndGoOnOtherThreadsWhileTheMainThreadRaises) {
    EditionModel model;
    std::atomic<int> permanentCalls{0};
    model.Changed.Add([&] { permanentCalls.fetch_add(1); });
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                auto token = model.Changed.Add([] {});
                model.Changed.Remove(token);
            }
        });
    }
    constexpr int Raises = 2000;
    // Even values of i set Updating and odd ones Ready. The permanent handler has to run once for
    // each of the 2000 raises, however the list changes meanwhile.
    for (int i = 0; i < Raises; ++i) model.SetState(i % 2 ? EditionState::Ready : EditionState::Updating);
    stop.store(true);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(permanentCalls.load(), Raises);
    // Each thread removes what it added before it looks at stop again, so after the joins only the
    // permanent handler is left.
    EXPECT_EQ(model.Changed.HandlerCount(), 1u);
}
