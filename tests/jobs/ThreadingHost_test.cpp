// ctest-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/player/Player.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/jobs/ThreadingHost.h"
#include "tests/jobs/JobTestSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
using namespace std::chrono_literals;
using jobtests::MillisecondsSince;

// Runs a host that ties a main-thread job queue, a default pool and worker threads to the engine's
// frames, from first use to teardown. The test thread plays the main thread: it makes the first
// use of the host, then drives posted actions and routine hops by running frames. Destroying the
// host's game object and running a frame ends its queue, pool and workers, and the next use builds
// a new set. The log capture is declared before the world, so it is destroyed after it and still
// exists while the world goes down.
class ThreadingHostTest : public ::testing::Test {
protected:
    jobtests::LogCapture log_;
    testsupport::TestWorld world;
};

TEST_F(ThreadingHostTest, PostedActionsRunAtTheNextUpdateInOrderOnTheMainThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    auto record = [&](int value) {
        order.push_back(value);
        threads.push_back(std::this_thread::get_id());
    };
    auto worker = ThreadingHost::CreateThread([&] {
        auto queue = ThreadingHost::MainQueue();
        queue->Run([&] {
            record(1);
            // Posted from inside a running action, so it misses the current batch: the first frame
            // yields 1, 2, 3 and the second adds 4.
            ThreadingHost::MainQueue()->Run([&] { record(4); });
        });
        queue->Run([&] { record(2); });
        queue->Run([&] { record(3); });
    });
    // The join puts all three posts before the first frame, so the empty order shows that posting
    // alone runs nothing.
    worker->ExitAndJoin();
    EXPECT_TRUE(order.empty());
    engine::Player::RunFrame();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    engine::Player::RunFrame();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ThreadingHostTest, AFailingActionDoesNotStopTheFramesBatch) {
    auto queue = ThreadingHost::MainQueue();
    bool after = false;
    queue->Run([] { throw Error("posted action failed"); });
    queue->Run([&] { after = true; });
    engine::Player::RunFrame();
    EXPECT_TRUE(after);
    EXPECT_EQ(log_.Errors().size(), 1u);
}

TEST_F(ThreadingHostTest, EndedWorkersAreDisposedAndDropped) {
    auto worker = ThreadingHost::CreateThread([](ActionWorkerThread&) { throw Error("body failed"); });
    // The false argument leaves this worker without a thread. It still counts among the host's two
    // workers, and the next update has to drop it as well.
    auto unstarted = ThreadingHost::CreateThread([] {}, false);
    auto host = ThreadingHost::Instance();
    EXPECT_EQ(host->Workers().size(), 2u);
    worker->ExitAndJoin();
    engine::Player::RunFrame();
    EXPECT_TRUE(host->Workers().empty());
    ASSERT_EQ(log_.Errors().size(), 1u);  // the wrapper logged the body's failure
    EXPECT_NE(log_.Errors()[0].find("body failed"), std::string::npos);
    EXPECT_FALSE(unstarted->HasThread());
}

TEST_F(ThreadingHostTest, DestroyingTheHostStopsItsWorkersAndStartsOverOnTheNextUse) {
    // Shared and captured by value, because the stubborn workers outlive the host and are never
    // joined here; the flag must live until the last of them has read it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Six stubborn workers: one second each would be six, far beyond what a busy machine adds.
    std::vector<std::shared_ptr<WorkerThread>> stubborn;
    for (int i = 0; i < 6; ++i) {
        stubborn.push_back(ThreadingHost::CreateThread([release] {
            while (!*release) std::this_thread::sleep_for(1ms);
        }));
    }
    // Unlike the stubborn ones, this worker polls for the exit request, so it ends within the
    // shared wait and must not receive an abort request.
    auto cooperative = ThreadingHost::CreateThread([](ActionWorkerThread& self) {
        while (!self.IsExitRequested()) std::this_thread::sleep_for(1ms);
    });
    auto firstQueue = ThreadingHost::MainQueue();
    auto firstPool = ThreadingHost::Pool();
    bool ran = false;
    auto pending = firstQueue->Run([&] { ran = true; });
    auto host = ThreadingHost::Instance();

    // The clock spans both the destroy call and the frame, so the wait for the workers is counted
    // whichever of the two performs it.
    auto start = std::chrono::steady_clock::now();
    engine::Destroy(host->GetGameObject());
    engine::Player::RunFrame();
    double waited = MillisecondsSince(start);
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000);  // one shared second for all workers
    for (auto& worker : stubborn) EXPECT_TRUE(worker->IsAbortRequested());
    EXPECT_FALSE(cooperative->IsAlive());
    EXPECT_FALSE(cooperative->IsAbortRequested());
    // A job still pending is dropped unrun; its waiters wake.
    EXPECT_TRUE(pending->HasEnded());
    // Whether the job runs before the teardown is left open; it must either have run or count as
    // aborted, never both or neither.
    EXPECT_EQ(pending->Aborted(), !ran);
    EXPECT_TRUE(firstQueue->IsDisposed());
    EXPECT_TRUE(firstPool->IsDisposed());
    EXPECT_TRUE(firstQueue->Run([] {})->Aborted());  // a late post is refused, not lost

    auto secondQueue = ThreadingHost::MainQueue();
    EXPECT_NE(secondQueue, firstQueue);
    EXPECT_NE(ThreadingHost::Pool(), firstPool);
    EXPECT_NE(ThreadingHost::Instance(), host);
    *release = true;
}

TEST_F(ThreadingHostTest, TheFirstUseBelongsToTheMainThread) {
    std::thread([] {
        // Even a thread that has a job queue of its own may not make the first use. The join
        // finishes this attempt before the main thread's, which must still succeed.
        auto queue = ThreadJobQueue::Create();
        EXPECT_THROW(ThreadingHost::MainQueue(), InvalidOperationError);
        queue->Dispose();
    }).join();
    auto queue = ThreadingHost::MainQueue();
    std::thread([&] { EXPECT_EQ(ThreadingHost::MainQueue(), queue); }).join();
}

TEST_F(ThreadingHostTest, AHostFoundInTheSceneGetsItsQueues) {
    // The component is added by hand before any static accessor is called, so the accessors must
    // adopt it instead of creating a second host.
    auto placed = engine::GameObject::Create("placed")->AddComponent<ThreadingHost>();
    auto queue = ThreadingHost::MainQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_NE(ThreadingHost::Pool(), nullptr);
    EXPECT_EQ(ThreadingHost::Instance().get(), placed.Get());
}

TEST_F(ThreadingHostTest, JobsRunWithoutAQueueGoToTheDefaultPool) {
    auto pool = ThreadingHost::Pool();
    EXPECT_EQ(static_cast<int>(pool->Workers().size()), 2 * WorkerPool::ProcessorCount());
    std::atomic<bool> onPoolWorker{false};
    auto job = Job::Create([&] {
        // The cast gives null on a thread that is not a pool worker, so the flag stays false
        // there; the address check then rules out a worker of some other pool.
        auto worker = std::dynamic_pointer_cast<PoolWorker>(WorkerThread::Current());
        onPoolWorker = worker && &worker->Pool() == pool.get();
    })->Run();
    ASSERT_TRUE(job->Wait(10.0));
    EXPECT_TRUE(onPoolWorker);
}

TEST_F(ThreadingHostTest, RoutineWorkersHopToTheMainThreadDuringFrames) {
    std::vector<std::thread::id> threads;
    std::atomic<bool> done{false};
    auto worker = ThreadingHost::CreateThread([&]() -> Routine {
        // The inner lambda is the coroutine and takes references as parameters, which are kept in
        // the coroutine frame. Captures would live in the lambda object, which can be gone by the
        // time the routine resumes.
        return [](std::vector<std::thread::id>& out, std::atomic<bool>& done) -> Routine {
            out.push_back(std::this_thread::get_id());
            co_yield ThreadSwitch::ToTargetQueue;
            out.push_back(std::this_thread::get_id());
            co_yield ThreadSwitch::ToWorker;
            out.push_back(std::this_thread::get_id());
            done = true;
        }(threads, done);
    });
    // Frames must keep running until the routine is done, as its middle step needs this thread;
    // joining the worker first would block it.
    ASSERT_TRUE(testsupport::FramesUntil([&] { return done.load(); }));
    worker->ExitAndJoin();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[1], std::this_thread::get_id());
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[2], threads[0]);
}

namespace {

// Adds up to 3 to the counter, one per hop to the target queue, and fewer if a teardown cuts the
// routine short. The counter is held by reference and must outlive the routine.
Routine Hopper(std::atomic<int>& steps) {
    for (int i = 0; i < 3; ++i) {
        co_yield ThreadSwitch::ToTargetQueue;
        ++steps;
        co_yield ThreadSwitch::ToWorker;
    }
}

}  // namespace

TEST_F(ThreadingHostTest, StressDestroyingTheHostWhileProducersPostAndRoutinesHop) {
    for (int round = 0; round < 3 * jobtests::StressScale(); ++round) {
        // Fetched anew in each round on the main thread, since the previous round destroyed the
        // host. The producers use these two objects directly, so their late posts reach the
        // disposed pair and not a new host.
        auto mainQueue = ThreadingHost::MainQueue();
        auto pool = ThreadingHost::Pool();
        std::atomic<bool> producing{true};
        std::atomic<int> steps{0}, ran{0};
        std::mutex lock;
        std::vector<std::shared_ptr<Job>> jobs;
        auto keep = [&](std::shared_ptr<Job> job) {
            std::lock_guard guard(lock);
            jobs.push_back(std::move(job));
        };
        std::vector<std::thread> producers;
        for (int p = 0; p < 3; ++p) {
            producers.emplace_back([&] {
                while (producing.load()) {
                    keep(mainQueue->Run([&] { ++ran; }));
                    keep(pool->Add(Job::Create(Hopper(steps))));
                    std::this_thread::sleep_for(200us);
                }
            });
        }
        // The host goes while posts run on the main thread and routines hop.
        EXPECT_TRUE(testsupport::FramesUntil([&] { return ran.load() >= 10 && steps.load() >= 10; })) << "nothing ran";
        engine::Destroy(ThreadingHost::Instance()->GetGameObject());
        engine::Player::RunFrame();
        // Cleared only after the teardown frame, so that posts overlap the disposal.
        producing = false;
        for (auto& t : producers) t.join();
        // Taken after the joins: producers need the same lock to store their jobs, so holding it
        // earlier would deadlock.
        std::lock_guard guard(lock);
        // Jobs that were dropped or refused must end too, otherwise this wait times out.
        for (auto& job : jobs) ASSERT_TRUE(job->Wait(30.0));
        EXPECT_GT(ran.load(), 0);
    }
}

TEST_F(ThreadingHostTest, DestroyingTheHostEndsAWorkersWaitForTheMainThreadAtOnce) {
    std::shared_ptr<Job> hop;
    std::atomic<bool> waited{false};
    auto worker = ThreadingHost::CreateThread([&](ActionWorkerThread& self) {
        std::shared_ptr<Job> job = Job::Create([] {});
        // Published before the wait starts, so the main thread learns that the job exists, though
        // not yet that the worker is blocked on it.
        std::atomic_store(&hop, job);
        self.DispatchAndWait(job);  // no frame runs it: only the teardown ends this wait
        waited = true;
    });
    // Polls without frames on purpose: a frame could run the job normally, and it would then not
    // end as aborted.
    ASSERT_TRUE(testsupport::Eventually([&] { return std::atomic_load(&hop) != nullptr; }));
    auto start = std::chrono::steady_clock::now();
    engine::Destroy(ThreadingHost::Instance()->GetGameObject());
    engine::Player::RunFrame();
    // A hang guard only: had the wait not ended, the worker would be abandoned at the deadline,
    // with an abort request and an error logged.
    EXPECT_LT(MillisecondsSince(start), 30000);
    EXPECT_TRUE(waited);
    EXPECT_FALSE(worker->IsAlive());
    EXPECT_FALSE(worker->IsAbortRequested());
    EXPECT_TRUE(std::atomic_load(&hop)->Aborted());
    EXPECT_TRUE(log_.Errors().empty());
}
