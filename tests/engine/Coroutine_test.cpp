/*
 * Checks in which frame each step of a coroutine runs and what ends a routine: reaching its end,
 * an explicit stop, destroying or deactivating its object, or an exception. The routines push
 * Time::FrameCount into vectors owned by the test, and each Player::RunFrame advances the engine
 * by one frame, so the recorded numbers show the schedule. The fixture sends the log to a file of
 * its own, where the failure message is looked up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/player/Player.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace engine;

namespace {

class Host : public Component {};

// An operation completed by hand.
class Flag : public AsyncOperation {
public:
    bool IsDone() const override { return done; }
    bool done = false;
};

// The coroutine frame holds only a reference to the vector, which must therefore outlive the
// routine. It records once more than it yields: steps = 2 gives three entries.
Coroutine Counter(std::vector<uint64_t>& frames, int steps) {
    for (int i = 0; i < steps; ++i) {
        frames.push_back(Time::FrameCount());
        co_yield nullptr;
    }
    frames.push_back(Time::FrameCount());
}

// A hand-written state machine: two steps, the second after the operation is done.
class TwoStep : public IEnumerator {
public:
    TwoStep(std::shared_ptr<Flag> flag, std::vector<uint64_t>& frames) : flag_(std::move(flag)), frames_(frames) {}
    bool MoveNext() override {
        frames_.push_back(Time::FrameCount());
        // The first call answers true, so the routine waits on Current, the flag; the second
        // answers false and ends it.
        return state_++ == 0;
    }
    YieldInstruction Current() const override { return flag_; }

private:
    std::shared_ptr<Flag> flag_;
    std::vector<uint64_t>& frames_;
    int state_ = 0;
};

class CoroutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetLogFile(dir / "player.log");
        Debug::SetConsoleEnabled(false);
        host = GameObject::Create("host")->AddComponent<Host>();
    }

    // Members are destroyed in reverse order: world first, then host, and the folder with the log
    // last.
    testsupport::TempDir dir{"coroutine"};
    Ref<Host> host;
    testsupport::TestWorld world;
};

}  // namespace

TEST_F(CoroutineTest, FirstStepRunsAtOnceThenOncePerFrame) {
    std::vector<uint64_t> frames;
    Player::RunFrame();  // frame 1
    uint64_t start = Time::FrameCount();
    auto handle = host->StartCoroutine(Counter(frames, 2));
    EXPECT_EQ(frames, (std::vector<uint64_t>{start}));
    EXPECT_TRUE(handle.IsRunning());
    // Two frames finish the routine; the other two show that nothing runs after its end.
    for (int i = 0; i < 4; ++i) Player::RunFrame();
    EXPECT_EQ(frames, (std::vector<uint64_t>{start, start + 1, start + 2}));
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(CoroutineTest, AYieldedOperationResumesTheRoutineInTheFrameAfterItIsDone) {
    auto flag = std::make_shared<Flag>();
    std::vector<uint64_t> frames;
    auto handle = host->StartCoroutine(std::make_unique<TwoStep>(flag, frames));
    Player::RunFrame();
    Player::RunFrame();
    EXPECT_EQ(frames.size(), 1u);
    flag->done = true;
    Player::RunFrame();
    ASSERT_EQ(frames.size(), 2u);
    // The flag was set between frames, and the very next frame resumes the routine.
    EXPECT_EQ(frames[1], Time::FrameCount());
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(CoroutineTest, RoutinesStopWhenTheirObjectIsDestroyedOrDeactivated) {
    std::vector<uint64_t> a, b, c;
    auto handleA = host->StartCoroutine(Counter(a, 100));
    auto other = GameObject::Create("other")->AddComponent<Host>();
    auto handleB = other->StartCoroutine(Counter(b, 100));
    auto stopped = other->StartCoroutine(Counter(c, 100));
    Player::RunFrame();
    other->StopCoroutine(stopped);
    EXPECT_FALSE(stopped.IsRunning());

    Destroy(host->GetGameObject());
    Player::RunFrame();  // an object whose destruction was requested gets no further steps
    other->GetGameObject()->SetActive(false);
    EXPECT_FALSE(handleB.IsRunning());
    for (int i = 0; i < 3; ++i) Player::RunFrame();
    // Each routine records once on starting and once in the first frame. Only b gets the second
    // frame as well, because c was stopped and a's object was due for destruction by then.
    EXPECT_EQ(a.size(), 2u);
    EXPECT_FALSE(handleA.IsRunning());
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(c.size(), 2u);

    // Reactivating does not resume stopped routines; starting on an inactive object does nothing.
    std::vector<uint64_t> d;
    EXPECT_FALSE(other->StartCoroutine(Counter(d, 1)).IsRunning());
    EXPECT_TRUE(d.empty());
}

TEST_F(CoroutineTest, AFailingStepEndsOnlyThatRoutine) {
    std::vector<uint64_t> frames;
    // The counter comes in as a parameter, not a capture: captures live in the lambda object, and
    // a resumed coroutine would look for them there.
    auto failing = [](int& steps) -> Coroutine {
        ++steps;
        co_yield nullptr;
        ++steps;
        throw std::runtime_error("step broke");
    };
    int steps = 0;
    auto bad = host->StartCoroutine(failing(steps));
    auto good = host->StartCoroutine(Counter(frames, 3));
    for (int i = 0; i < 5; ++i) Player::RunFrame();
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(bad.IsRunning());
    // Three yields make four entries, so the neighbour on the same component ran to its end.
    EXPECT_EQ(frames.size(), 4u);
    EXPECT_NE(testsupport::ReadFile(dir / "player.log").find("a coroutine on 'host' failed: step broke"), std::string::npos);
}

TEST_F(CoroutineTest, ARoutineMayStopItsOwnComponentsRoutines) {
    int after = 0;
    auto selfStopping = [](Ref<Host> owner, int& after) -> Coroutine {
        co_yield nullptr;
        owner->GetGameObject()->SetActive(false);  // stops this very routine
        ++after;
        co_yield nullptr;
        ++after;
    };
    auto handle = host->StartCoroutine(selfStopping(host, after));
    for (int i = 0; i < 3; ++i) Player::RunFrame();
    // Deactivation happens inside the routine's own step, so its coroutine frame has to survive
    // until that step returns. The first increment still runs; the second, behind the next yield,
    // does not.
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(handle.IsRunning());
}
