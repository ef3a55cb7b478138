// ctest-labels: threaded
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "launchercore/foundation/Errors.h"
#include "launchercore/jobs/ActionWorkerThread.h"
#include "launchercore/jobs/RoutineWorkerThread.h"
#include "launchercore/jobs/ThreadJobQueue.h"
#include "launchercore/jobs/TickerThread.h"
#include "tests/jobs/JobTestSupport.h"
#include "tests/support/Eventually.h"

using namespace launchercore;
using namespace std::chrono_literals;
using jobtests::MillisecondsSince;

// Each test gets a queue created on the test's own thread before its workers, which take it as
// their target: dispatched work runs when the test calls Poll. Without such a queue, creating an
// action or routine worker throws, as the test outside this fixture shows.
class WorkerThreadTest : public ::testing::Test {
protected:
    void SetUp() override { queue_ = ThreadJobQueue::Create(); }
    void TearDown() override { queue_->Dispose(); }
    std::shared_ptr<ThreadJobQueue> queue_;
};

TEST_F(WorkerThreadTest, DisposeAbandonsABodyThatIgnoresTheExitRequest) {
    jobtests::LogCapture log;
    // Held by the body as well as the test, since the abandoned thread goes on reading it after
    // Dispose has given up.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto stubborn = ActionWorkerThread::Create([release](ActionWorkerThread&) {
        while (!*release) std::this_thread::sleep_for(1ms);
    });
    auto start = std::chrono::steady_clock::now();
    stubborn->Dispose();
    double waited = MillisecondsSince(start);
    // Dispose gives the body about a second before it requests the abort; the bound leaves 50 ms
    // for timing differences.
    EXPECT_GE(waited, 950);
    EXPECT_LT(waited, 30000);  // a hang guard: the stubborn worker never ends by itself
    EXPECT_TRUE(stubborn->IsAbortRequested());
    EXPECT_TRUE(stubborn->IsExitRequested());
    EXPECT_EQ(log.Errors().size(), 1u);
    *release = true;  // the detached thread still owns its worker and ends cleanly
    EXPECT_TRUE(testsupport::Eventually([&] { return !stubborn->IsAlive(); }));

    auto quick = ActionWorkerThread::Create([](ActionWorkerThread&) {});
    start = std::chrono::steady_clock::now();
    quick->Dispose();
    EXPECT_LT(MillisecondsSince(start), 30000);  // a hang guard: no abort request shows the deadline was not reached
    EXPECT_FALSE(quick->IsAbortRequested());
    EXPECT_FALSE(quick->IsAlive());
}

TEST_F(WorkerThreadTest, StopWaitsAtMostItsTime) {
    jobtests::LogCapture log;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto worker = ActionWorkerThread::Create([release](ActionWorkerThread&) {
        while (!*release) std::this_thread::sleep_for(1ms);
    });
    auto start = std::chrono::steady_clock::now();
    worker->Stop(0.5);
    double waited = MillisecondsSince(start);
    EXPECT_GE(waited, 450);
    EXPECT_LT(waited, 30000);  // a hang guard: the worker never ends by itself
    *release = true;
}

TEST_F(WorkerThreadTest, CooperativeBodyEndsOnExit) {
    std::atomic<int> loops{0};
    auto worker = ActionWorkerThread::Create([&](ActionWorkerThread& self) {
        while (!self.IsExitRequested()) {
            ++loops;
            std::this_thread::sleep_for(1ms);
        }
    });
    // Makes sure the body has entered its loop; an exit requested earlier could leave loops at 0.
    EXPECT_TRUE(testsupport::Eventually([&] { return loops > 0; }));
    worker->ExitAndJoin();
    EXPECT_FALSE(worker->IsAlive());
    EXPECT_FALSE(worker->IsAbortRequested());
}

TEST_F(WorkerThreadTest, TickerCallsAtOnceThenEveryInterval) {
    // At once: with an interval of a minute, a first call that waited for the interval would not
    // come within the test's wait. The exit cuts the minute's wait short, without a further call:
    // the thread ends well within the stop's time.
    std::atomic<int> slowCalls{0};
    auto slow = TickerThread::Create([&] { ++slowCalls; }, 60000);
    ASSERT_TRUE(testsupport::Eventually([&] { return slowCalls.load() == 1; }, 30s));
    slow->Stop(30.0);
    EXPECT_FALSE(slow->IsAbortRequested()) << "the exit did not cut the wait short";
    EXPECT_EQ(slowCalls.load(), 1);

    std::vector<std::chrono::steady_clock::time_point> calls;
    std::mutex lock;
    auto ticker = TickerThread::Create([&] {
        // The ticker's thread appends while the test thread reads the size, so both take the lock.
        std::lock_guard guard(lock);
        calls.push_back(std::chrono::steady_clock::now());
    }, 100);
    ASSERT_TRUE(testsupport::Eventually([&] {
        std::lock_guard guard(lock);
        return calls.size() >= 3;
    }));
    ticker->ExitAndJoin();
    std::lock_guard guard(lock);
    auto gap = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    // Only a lower bound is checked, since a busy machine can delay a call; calls at 0, 100 and
    // 203 ms give gaps of 100 and 103.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(gap(calls[i - 1], calls[i]), 95);
}

TEST_F(WorkerThreadTest, RoutineWorkerHopsToTheTargetQueueAndBack) {
    std::vector<std::thread::id> threads;
    auto worker = RoutineWorkerThread::Create([&](RoutineWorkerThread&) -> Routine {
        // The vector is passed as a parameter because a coroutine keeps its parameters in its own
        // frame, whereas captures live in the lambda object, a temporary destroyed when this
        // return completes; after a yield they would dangle.
        return [](std::vector<std::thread::id>& out) -> Routine {
            out.push_back(std::this_thread::get_id());
            co_yield ThreadSwitch::ToTargetQueue;
            out.push_back(std::this_thread::get_id());
            co_yield ThreadSwitch::ToWorker;
            out.push_back(std::this_thread::get_id());
        }(threads);
    });
    ASSERT_TRUE(testsupport::Eventually([&] {
        // The part after ToTargetQueue runs inside this call, on the test thread. Joining without
        // polling would leave the routine waiting for its turn on the queue.
        queue_->Poll();
        return !worker->IsAlive();
    }));
    worker->ExitAndJoin();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], std::this_thread::get_id());
    // ToWorker resumes on the very thread the routine began on, not on a new one.
    EXPECT_EQ(threads[2], threads[0]);
}

TEST_F(WorkerThreadTest, StartingTwiceEndsTheFirstThreadFirst) {
    std::atomic<int> running{0}, maxRunning{0}, runs{0}, sawExitAtStart{0};
    auto worker = ActionWorkerThread::Create([&](ActionWorkerThread& self) {
        // The exit request that ended the first run must be cleared before the second body starts,
        // or that body would leave its loop at once.
        if (self.IsExitRequested()) ++sawExitAtStart;
        int now = ++running;
        maxRunning = std::max(maxRunning.load(), now);
        ++runs;
        while (!self.IsExitRequested()) std::this_thread::sleep_for(1ms);
        --running;
    });
    ASSERT_TRUE(testsupport::Eventually([&] { return runs == 1; }));
    // The first body loops until it is asked to exit, so the second run can begin without overlap
    // only if Start requests that exit and waits for the end; maxRunning then stays at 1.
    worker->Start();
    ASSERT_TRUE(testsupport::Eventually([&] { return runs == 2; }));
    worker->ExitAndJoin();
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(sawExitAtStart, 0);
}

TEST_F(WorkerThreadTest, DispatchRunsOnTheTargetQueue) {
    std::thread::id ranOn;
    int answer = 0;
    auto worker = ActionWorkerThread::Create([&](ActionWorkerThread& self) {
        // Blocks the worker until the test thread's Poll has run the function, so the thread id
        // recorded is the test's.
        self.DispatchAndWait([&] { ranOn = std::this_thread::get_id(); });
        answer = self.DispatchAndWait([] { return 6 * 7; });
    });
    ASSERT_TRUE(testsupport::Eventually([&] {
        queue_->Poll();
        return !worker->IsAlive();
    }));
    // Joined before ranOn and answer are read: they are plain variables, and the join orders the
    // worker's writes before the checks.
    worker->ExitAndJoin();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(answer, 42);
}

TEST_F(WorkerThreadTest, FailuresInTheBodyAreLoggedOnItsThread) {
    jobtests::LogCapture log;
    // An exception leaving a thread's function would end the process; the worker turns it into one
    // logged error that carries the message.
    auto worker = ActionWorkerThread::Create([](ActionWorkerThread&) { throw Error("worker broke"); });
    worker->ExitAndJoin();
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("worker broke"), std::string::npos);
}

TEST_F(WorkerThreadTest, NameIsCutToWhatLinuxAllowsAndCurrentIsTheWorker) {
    std::string name;
    std::shared_ptr<WorkerThread> current;
    auto worker = ActionWorkerThread::Create([&](ActionWorkerThread&) {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        current = WorkerThread::Current();
    });
    worker->ExitAndJoin();
    // Linux allows 16 bytes for a thread name with its closing null, which leaves 15 characters to
    // compare.
    EXPECT_EQ(name, worker->Name().substr(0, 15));
    EXPECT_EQ(current, worker);
    EXPECT_EQ(WorkerThread::Current(), nullptr);
    worker->SetPriority(4);  // raising without the right is ignored
    EXPECT_EQ(worker->Priority(), 4);
}

// Outside the fixture, so this thread has no current queue. The ticker can still be created; only
// its Dispatch is refused.
TEST(WorkerThread, NeedsACurrentQueueOrATargetToDispatch) {
    EXPECT_THROW(ActionWorkerThread::Create([](ActionWorkerThread&) {}), InvalidOperationError);
    EXPECT_THROW(RoutineWorkerThread::Create([](RoutineWorkerThread&) { return Routine(); }), InvalidOperationError);
    auto ticker = TickerThread::Create([] {}, 1000, false);
    EXPECT_EQ(ticker->TargetQueue(), nullptr);
    EXPECT_THROW(ticker->Dispatch([] {}), InvalidOperationError);
    EXPECT_FALSE(ticker->IsAlive());
}

TEST_F(WorkerThreadTest, EachStopperWaitsAtMostItsOwnTime) {
    jobtests::LogCapture log;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto worker = ActionWorkerThread::Create([release](ActionWorkerThread&) {
        while (!*release) std::this_thread::sleep_for(1ms);
    });
    std::thread patient([&] { worker->Stop(60.0); });
    std::this_thread::sleep_for(50ms);  // the patient stopper is waiting now
    auto start = std::chrono::steady_clock::now();
    worker->Stop(0.2);
    EXPECT_LT(MillisecondsSince(start), 30000);  // not the other stopper's minute
    EXPECT_TRUE(worker->IsAbortRequested());
    *release = true;
    // The worker must be released before this join, or the patient stopper could hold the test for
    // up to a minute; a thread object destroyed unjoined would end the process.
    patient.join();
    EXPECT_TRUE(testsupport::Eventually([&] { return !worker->IsAlive(); }));
}

TEST_F(WorkerThreadTest, ARoutineYieldingAJobOnItsTargetThreadFailsInsteadOfDeadlocking) {
    jobtests::LogCapture log;
    bool jobRan = false, afterYield = false;
    auto worker = RoutineWorkerThread::Create([&](RoutineWorkerThread&) -> Routine {
        return [](bool& ran, bool& after) -> Routine {
            co_yield ThreadSwitch::ToTargetQueue;
            // After the hop this is the thread that serves the target queue, so the yield fails
            // with an error and the routine goes no further.
            co_yield Job::Create([&ran] { ran = true; });  // waiting here would block this thread
            after = true;
        }(jobRan, afterYield);
    });
    // This thread serves the worker's target queue.
    ASSERT_TRUE(testsupport::Eventually([&] {
        queue_->Poll();
        return !worker->IsAlive();
    }));
    worker->ExitAndJoin();
    // Gives anything still queued a last chance to run, so that jobRan being false does not just
    // mean the job was late.
    queue_->Poll();
    EXPECT_FALSE(jobRan);
    EXPECT_FALSE(afterYield);
    auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("only while it runs on its worker"), std::string::npos) << errors[0];
}
