// ctest-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <numeric>
#include <set>
#include <thread>

#include "launchercore/foundation/Errors.h"
#include "launchercore/jobs/InlineJobQueue.h"
#include "launchercore/jobs/ThreadJobQueue.h"
#include "tests/jobs/JobTestSupport.h"

using namespace launchercore;

namespace {

// Tests the queue contract: order of running, batches and shares, suspension, stop handles,
// priorities and what disposal does to pending work. Jobs are added from one or more threads and
// taken out on the test thread, mostly with TryRunOne or RunPending, so order can be compared
// exactly. Recorder notes the order in which its jobs run; it has no lock and must outlive the
// jobs it posted. Queues made with Create() bind themselves to the test thread, so each such test
// disposes its queue, or the next Create() on that thread would throw.
struct Recorder {
    std::vector<int> order;
    std::shared_ptr<Job> Post(JobQueue& queue, int value) {
        return queue.Run([this, value] { order.push_back(value); });
    }
};

}  // namespace

TEST(JobQueue, JobsFromSeveralThreadsRunOnTheServingThreadInAddOrder) {
    auto queue = ThreadJobQueue::Create();
    // Needs no lock although four threads add jobs: the bodies that write it run on the serving
    // thread.
    std::map<int, std::vector<int>> seen;
    std::set<std::thread::id> ranOn;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 200; ++i) {
                // p and i are copied because the loops move on, and the producer ends, long before
                // the job runs.
                queue->Run([&, p, i] {
                    seen[p].push_back(i);
                    ranOn.insert(std::this_thread::get_id());
                });
            }
        });
    }
    // Joining first makes the count exact: 4 producers with 200 jobs each give 800.
    for (auto& t : producers) t.join();
    EXPECT_EQ(queue->Count(), 800);
    queue->RunPending();
    EXPECT_FALSE(queue->HasWork());
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(*ranOn.begin(), std::this_thread::get_id());
    for (auto& [p, values] : seen) {
        ASSERT_EQ(values.size(), 200u);
        // Order is promised per producer. How the four streams interleave is left open, so each is
        // checked by itself.
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << p;
    }
    queue->Dispose();
}

TEST(JobQueue, OneAtATimeTakesKeepAddOrderPastAFullInbox) {
    // More jobs than the inbox ring holds, taken one at a time, some moved out by a batch, some
    // deferred by a suspension: every job runs once, in the order it was added.
    auto queue = ThreadJobQueue::Create(false);
    Recorder r;
    int next = 0;
    auto post = [&](int count) {
        for (int i = 0; i < count; ++i) r.Post(*queue, next++);
    };
    // 100 more than the ring holds, so the surplus has to wait elsewhere and must not overtake
    // what is in the ring.
    post(static_cast<int>(JobRing::DefaultCapacity) + 100);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue->TryRunOne());
    post(100);
    queue->Suspend();
    // Added while suspended, so these are held back until Resume.
    post(100);
    // Taking still works during a suspension. With 0 to 99 already run, this batch holds job 100.
    auto batch = queue->TakeBatch(1);
    ASSERT_EQ(batch.size(), 1u);
    // A job taken in a batch has left the queue, so the test must execute it itself or 100 would
    // be missing from the recorded order.
    ThreadJobQueue::ExecuteJobStatic(batch.front());
    queue->Resume();
    // These must line up behind the jobs that the suspension deferred.
    post(200);
    // 101 jobs are gone: 100 run singly and one through the batch.
    EXPECT_EQ(queue->Count(), next - 101);
    while (queue->TryRunOne()) {
    }
    EXPECT_FALSE(queue->HasWork());
    std::vector<int> expected(next);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(r.order, expected);

    // The same while producers add and the serving thread takes at once.
    std::map<int, std::vector<int>> seen;
    std::atomic<int> producing{4};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 2000; ++i) queue->Run([&, p, i] { seen[p].push_back(i); });
            // Lowered after the producer's last add, so a reading of 0 means that every job has
            // been added.
            producing.fetch_sub(1);
        });
    }
    // The order of the two checks matters. Asking HasWork first could see an empty queue, then a
    // producer adds its last jobs and finishes, and the loop would stop with work left.
    while (producing.load() > 0 || queue->HasWork()) {
        // An empty queue is normal here while producers are still busy, so the thread gives way
        // and tries again.
        if (!queue->TryRunOne()) std::this_thread::yield();
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(queue->Count(), 0);
    ASSERT_EQ(seen.size(), 4u);
    for (auto& [p, values] : seen) {
        ASSERT_EQ(values.size(), 2000u) << p;
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << p;
    }
    queue->Dispose();
}

TEST(JobQueue, SuspendedAddsWaitForTheLastResume) {
    auto queue = ThreadJobQueue::Create(false);
    Recorder r;
    // Suspensions are counted: two calls need two resumes.
    queue->Suspend();
    queue->Suspend();
    for (int i = 1; i <= 3; ++i) r.Post(*queue, i);
    queue->Resume();
    // Jobs added during a suspension show up in neither HasWork nor Count until the last resume
    // moves them in.
    EXPECT_FALSE(queue->HasWork());
    EXPECT_EQ(queue->Count(), 0);
    queue->Resume();
    EXPECT_TRUE(queue->HasWork());
    EXPECT_EQ(queue->Count(), 3);
    queue->RunPending();
    EXPECT_EQ(r.order, (std::vector<int>{1, 2, 3}));
    queue->Dispose();
}

TEST(JobQueue, TakeBatchAndShares) {
    // An amount of 0 takes the whole queue as a batch but one job as a share. Dividing 3 pending
    // jobs by 2 gives a share of 1, and 1 pending job divided by 2 still gives 1, so a taker does
    // not leave empty-handed while work exists.
    struct Case {
        int pending;
        bool share;
        int amount;
        size_t taken;
        bool signalAfter;
    };
    for (const Case& c : {Case{4, false, 0, 4, false}, Case{4, false, 1, 1, true}, Case{3, true, 2, 1, true},
                          Case{1, true, 2, 1, false}, Case{3, true, 0, 1, true}, Case{0, false, 0, 0, false}}) {
        auto queue = ThreadJobQueue::Create(false);
        std::vector<std::shared_ptr<Job>> jobs;
        for (int i = 0; i < c.pending; ++i) jobs.push_back(queue->Run([] {}));
        auto taken = c.share ? queue->TakeShare(c.amount) : queue->TakeBatch(c.amount);
        ASSERT_EQ(taken.size(), c.taken) << c.pending << " " << c.amount;
        if (!taken.empty()) {
            // Jobs leave from the front, oldest first.
            EXPECT_EQ(taken.front(), jobs.front());
        }
        // The queue must keep signalling work exactly when a take leaves something behind.
        EXPECT_EQ(queue->HasWork(), c.signalAfter) << c.pending << " " << c.amount;
        queue->Dispose();
    }
}

TEST(JobQueue, RunPendingRunsOnlyTheSnapshot) {
    auto queue = ThreadJobQueue::Create();
    Recorder r;
    queue->Run([&] {
        r.order.push_back(1);
        // Posted while RunPending is already under way, so it falls outside the set of jobs that
        // call runs. Without that limit, a job that posts its successor could keep the caller busy
        // forever.
        r.Post(*queue, 2);
    });
    queue->RunPending();
    EXPECT_EQ(r.order, std::vector<int>{1});
    EXPECT_TRUE(queue->HasWork());
    queue->Poll();
    EXPECT_EQ(r.order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(queue->HasWork());
    queue->Dispose();
}

TEST(JobQueue, WaitsGiveWayToASetStopHandle) {
    auto queue = ThreadJobQueue::Create();
    Recorder r;
    r.Post(*queue, 1);
    // Starts out set. A job is pending too, so both waits could succeed, and the stop handle has
    // to win.
    ManualResetEvent stop(true);
    EXPECT_FALSE(queue->WaitAndRunOne(stop));
    EXPECT_FALSE(queue->WaitAndRunPending(stop));
    EXPECT_TRUE(r.order.empty());
    // Not set, so the same waiting job is now run and the call reports true.
    ManualResetEvent go;
    EXPECT_TRUE(queue->WaitAndRunOne(go));
    EXPECT_EQ(r.order, std::vector<int>{1});
    EXPECT_FALSE(queue->TryRunOne());
    queue->Dispose();
}

TEST(ThreadJobQueue, CurrentAndDefaultQueues) {
    // Relies on no queue being current on this thread, which is why the other tests dispose the
    // ones they bind. The throwing getters have Try forms that return null.
    EXPECT_THROW(ThreadJobQueue::CurrentQueue(), InvalidOperationError);
    EXPECT_THROW(ThreadJobQueue::Default(), InvalidOperationError);
    EXPECT_THROW(ThreadJobQueue::CurrentJob(), InvalidOperationError);
    auto unbound = ThreadJobQueue::Create(false);
    EXPECT_EQ(ThreadJobQueue::TryCurrentQueue(), nullptr);
    EXPECT_EQ(ThreadJobQueue::TryDefault(), nullptr);

    auto first = ThreadJobQueue::Create();
    EXPECT_EQ(ThreadJobQueue::CurrentQueue(), first);
    EXPECT_EQ(ThreadJobQueue::Default(), first);
    // A thread with a live current queue cannot create a second bound one.
    EXPECT_THROW(ThreadJobQueue::Create(), InvalidOperationError);

    std::shared_ptr<ThreadJobQueue> other;
    // Becomes current on that other thread, which leaves both this thread's queue and the default
    // alone.
    std::thread([&] { other = ThreadJobQueue::Create(); }).join();
    EXPECT_EQ(ThreadJobQueue::Default(), first);  // the first queue made current wins

    first->Dispose();
    EXPECT_EQ(ThreadJobQueue::TryCurrentQueue(), nullptr);
    // The default is cleared and does not pass on to other, which has not been disposed.
    EXPECT_EQ(ThreadJobQueue::TryDefault(), nullptr);
    auto second = ThreadJobQueue::Create();
    EXPECT_EQ(ThreadJobQueue::Default(), second);

    auto replacement = ThreadJobQueue::Create(false);
    // Replacing the current queue disposes the one it replaces.
    ThreadJobQueue::SetCurrentQueue(replacement);
    EXPECT_TRUE(second->IsDisposed());
    EXPECT_EQ(ThreadJobQueue::CurrentQueue(), replacement);
    for (auto& q : {unbound, other, replacement}) q->Dispose();
}

TEST(ThreadJobQueue, CurrentJobAndGuard) {
    auto queue = ThreadJobQueue::Create();
    std::shared_ptr<Job> seen;
    // The wrapper catches what the function throws, aborts the job running at that moment and
    // returns a default value, 0 for int.
    auto guarded = ThreadJobQueue::Guard(std::function<int(int)>([](int) -> int { throw Error("bad"); }));
    // Differs from the wrapper's 0, so the check shows that the assignment took place.
    int answer = -1;
    auto job = queue->Run([&] {
        seen = ThreadJobQueue::CurrentJob();
        answer = guarded(5);
    });
    queue->RunPending();
    EXPECT_EQ(seen, job);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(job->Aborted());
    EXPECT_THROW(guarded(1), InvalidOperationError);  // no current job outside the queue
    queue->Dispose();
}

TEST(ThreadJobQueue, RefusingOwnThreadAdds) {
    auto queue = ThreadJobQueue::Create();
    queue->SetRefuseOwnThread(true);
    EXPECT_THROW(queue->Run([] {}), InvalidOperationError);
    // The refusal concerns the thread the queue belongs to; an add from elsewhere goes through.
    std::thread([&] { EXPECT_NO_THROW(queue->Run([] {})); }).join();
    queue->Dispose();
}

TEST(JobQueue, SortModeOrdersByPriority) {
    auto queue = ThreadJobQueue::Create(false);
    queue->SetSortMode(1);
    Recorder r;
    auto a = Job::Create([&] { r.order.push_back(1); });
    auto b = Job::Create([&] { r.order.push_back(2); });
    auto c = Job::Create([&] { r.order.push_back(3); });
    a->SetPriority(5);
    c->SetPriority(-1);
    // Added as 1, 2, 3 with priorities 5, default and -1. Lower numbers run first, which reverses
    // the order.
    for (auto& j : {a, b, c}) queue->Add(j);
    queue->RunPending();
    EXPECT_EQ(r.order, (std::vector<int>{3, 2, 1}));
    queue->Dispose();
}

TEST(InlineJobQueue, RunExecutesBeforeReturning) {
    bool ran = false;
    auto job = InlineJobQueue::Instance()->Run([&] { ran = true; });
    // No serving call is needed: the job ran on this thread inside Run.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(job->HasEnded());
    EXPECT_EQ(InlineJobQueue::Instance()->Run([] { return 3; })->Result(), 3);
}

TEST(JobQueue, DisposeDropsPendingJobsAndWakesTheirWaiters) {
    auto queue = ThreadJobQueue::Create(false);
    int ran = 0, handlers = 0;
    std::vector<std::shared_ptr<Job>> jobs;
    for (int i = 0; i < 3; ++i) {
        auto job = queue->Run([&] { ++ran; });
        job->AddEnded([&](Job&) { ++handlers; });
        jobs.push_back(job);
    }
    // Puts the next job among the deferred ones, so disposal is checked for those as well as for
    // queued jobs.
    queue->Suspend();
    auto deferred = queue->Run([&] { ++ran; });
    // Blocks on another thread to show that disposal wakes waiters, with limits so that a missed
    // wake-up fails the test.
    std::thread waiter([&] {
        for (auto& j : jobs) EXPECT_TRUE(j->Wait(10.0));
        EXPECT_TRUE(deferred->Wait(10.0));
    });
    queue->Dispose();
    waiter.join();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(handlers, 3);  // dropped jobs end aborted, so work chained to them finishes
    for (auto& j : jobs) {
        EXPECT_TRUE(j->Aborted());
        EXPECT_TRUE(j->Disposed());
    }
    // Adding to a disposed queue is refused: the job ends aborted, its handlers run.
    auto late = Job::Create([&] { ++ran; });
    late->AddEnded([&](Job&) { ++handlers; });
    queue->Add(late);
    EXPECT_TRUE(late->Aborted());
    EXPECT_EQ(handlers, 4);
    EXPECT_EQ(ran, 0);
}
