// ctest-labels: threaded
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <set>
#include <thread>

#include "launchercore/jobs/WorkerPool.h"
#include "tests/jobs/JobTestSupport.h"
#include "tests/support/Affinity.h"
#include "tests/support/Eventually.h"

using namespace launchercore;
using namespace std::chrono_literals;
using jobtests::MillisecondsSince;

namespace {

// The clock sums the processor time of all threads in the process, so the difference of two
// readings includes what the pool's workers used and leaves out time spent asleep.
double ProcessCpuMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace

TEST(WorkerPool, DefaultSizeIsTwiceTheProcessors) {
    auto pool = WorkerPool::Create("sized");
    auto workers = pool->Workers();
    EXPECT_EQ(static_cast<int>(workers.size()), 2 * WorkerPool::ProcessorCount());
    // Polled rather than checked once, so the test does not rely on every thread being up when
    // Create returns.
    EXPECT_TRUE(testsupport::Eventually([&] {
        for (auto& w : workers) {
            if (!w->IsAlive()) return false;
        }
        return true;
    }));
    pool->Dispose();
    for (auto& w : workers) EXPECT_FALSE(w->IsAlive());

    testsupport::OnProcessors(1, [] {
        // A count of 0 derives the size from the processors the calling thread may use, here 2 * 1
        // = 2.
        auto narrow = WorkerPool::Create("narrow", 0, false);
        EXPECT_EQ(narrow->Workers().size(), 2u) << "twice the one processor this thread may use";
        narrow->Dispose();
    });

    auto idle = WorkerPool::Create("unstarted", 3, false);
    for (auto& w : idle->Workers()) EXPECT_FALSE(w->HasThread());
    idle->Dispose();
}

TEST(WorkerPool, RunsEveryJobOnceOnAtMostItsWorkers) {
    auto pool = WorkerPool::Create("four", 4);
    std::atomic<int> running{0}, maxRunning{0};
    std::vector<std::atomic<int>> runs(10);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::vector<std::shared_ptr<Job>> jobs;
    for (int i = 0; i < 10; ++i) {
        jobs.push_back(pool->Run([&, i] {
            int now = ++running;
            int seen = maxRunning.load();
            // A failed exchange reloads seen with the current maximum. With now 3 and seen 2, if
            // another job has stored 4 meanwhile, seen becomes 4 and the loop ends without
            // lowering the maximum.
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
            }
            // Keeps jobs running long enough to overlap, so that a fifth one running at once would
            // show in maxRunning.
            std::this_thread::sleep_for(5ms);
            ++runs[i];
            {
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            --running;
        }));
    }
    for (auto& j : jobs) EXPECT_TRUE(j->Wait(10.0));
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_LE(maxRunning.load(), 4);
    EXPECT_LE(threads.size(), 4u);
    pool->Dispose();
}

TEST(WorkerPool, IdleWorkersSleepAndUseNoProcessor) {
    auto pool = WorkerPool::Create("idle", 16);
    for (int i = 0; i < 100; ++i) pool->Run([] {});
    ASSERT_TRUE(testsupport::Eventually([&] { return pool->Count() == 0 && !pool->HasWork(); }));
    // Lets the workers settle after the last job, so that the first reading is not taken while
    // they still wind down.
    std::this_thread::sleep_for(20ms);
    double cpuBefore = ProcessCpuMilliseconds();
    std::this_thread::sleep_for(300ms);
    // One thread spinning through the 300 ms would use about 300 ms of processor time, ten times
    // this limit.
    EXPECT_LT(ProcessCpuMilliseconds() - cpuBefore, 30.0);
    EXPECT_FALSE(pool->HasWork());
    const auto workers = pool->Workers();
    pool->Dispose();
    // The exit requests wake the sleeping workers: none is left running at the deadline.
    for (const auto& worker : workers) EXPECT_FALSE(worker->IsAbortRequested());
}

TEST(WorkerPool, MainIsTheFirstPoolUntilItsDispose) {
    EXPECT_EQ(WorkerPool::TryMain(), nullptr);
    EXPECT_THROW(WorkerPool::Main(), InvalidOperationError);
    auto first = WorkerPool::Create("first", 1);
    auto second = WorkerPool::Create("second", 1);
    EXPECT_EQ(WorkerPool::Main(), first);
    second->Dispose();
    EXPECT_EQ(WorkerPool::Main(), first);
    first->Dispose();
    // The second pool is already disposed here, so no candidate is left; the next pool created
    // becomes the main one.
    EXPECT_EQ(WorkerPool::TryMain(), nullptr);
    auto third = WorkerPool::Create("third", 1);
    EXPECT_EQ(WorkerPool::Main(), third);
    third->Dispose();
}

TEST(WorkerPool, DisposeStopsStuckWorkersAgainstOneDeadlineAndDropsPendingJobs) {
    jobtests::LogCapture log;
    // Six stuck workers: one second each would be six, far beyond what a busy machine adds.
    auto pool = WorkerPool::Create("stuck", 6);
    // Shared and captured by value because the stuck jobs outlive Dispose and may still read it
    // after the test returns.
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> started{0};
    for (int i = 0; i < 6; ++i) {
        pool->Run([release, &started] {
            ++started;
            while (!*release) std::this_thread::sleep_for(1ms);
        });
    }
    // All six workers must be occupied first; a free one could run a pending job before Dispose
    // drops it.
    ASSERT_TRUE(testsupport::Eventually([&] { return started == 6; }));
    std::vector<std::shared_ptr<Job>> pending;
    for (int i = 0; i < 5; ++i) pending.push_back(pool->Run([] {}));
    auto start = std::chrono::steady_clock::now();
    pool->Dispose();
    double waited = MillisecondsSince(start);
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000);  // one shared second, not one second per worker
    for (auto& j : pending) {
        EXPECT_TRUE(j->HasEnded());
        EXPECT_TRUE(j->Aborted());
    }
    EXPECT_EQ(log.Errors().size(), 6u);
    // A pool that is disposed still answers with a job, already aborted.
    auto late = pool->Run([] {});
    EXPECT_TRUE(late->Aborted());
    *release = true;
}

TEST(WorkerPool, PriorityReachesEveryWorker) {
    auto pool = WorkerPool::Create("nice", 2);
    pool->SetPriority(0);
    for (auto& w : pool->Workers()) EXPECT_EQ(w->Priority(), 0);
    pool->Dispose();
}

TEST(WorkerPool, RefusesAddsFromItsOwnWorkersWhenAsked) {
    auto pool = WorkerPool::Create("own", 1);
    pool->SetRefuseOwnThread(true);
    auto job = pool->Run([&] { pool->Run([] {}); });
    // Wait tells that the job ended, not that it succeeded: the inner Run is refused on the pool's
    // own thread, and this job ends aborted.
    EXPECT_TRUE(job->Wait(10.0));
    {
        jobtests::LogCapture log;
        EXPECT_TRUE(job->Aborted());
    }
    pool->Dispose();
}
