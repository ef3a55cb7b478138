// ctest-labels: threaded
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>

#include "launchercore/jobs/InlineJobQueue.h"
#include "launchercore/jobs/JobExtensions.h"
#include "launchercore/jobs/JobSequences.h"
#include "launchercore/jobs/Jobs.h"
#include "launchercore/jobs/ThreadJobQueue.h"
#include "launchercore/jobs/WorkerPool.h"
#include "tests/jobs/JobTestSupport.h"

using namespace launchercore;
using namespace std::chrono_literals;

// Exercises combinators that tie jobs together: one job continuing another, groups that report
// when their jobs ended or one aborted, queue factories and sequences over a list. Most tests wire
// up handlers first, then drive the jobs by hand with Execute and serve queue_ with RunPending, so
// every step happens on the test thread in a known order. Where a real worker matters, jobs go to
// the two-thread pool_ and the test waits with a limit. The last tests build chains of 100000 jobs
// and measure stack addresses to show that running or freeing them does not nest.
class Combinators : public ::testing::Test {
protected:
    void SetUp() override {
        // Passing false keeps the queue from becoming this thread's current one. Its jobs sit
        // still until a test calls RunPending.
        queue_ = ThreadJobQueue::Create(false);
        pool_ = WorkerPool::Create("combinators", 2);
    }
    void TearDown() override {
        queue_->Dispose();
        pool_->Dispose();
    }
    std::shared_ptr<Job> Ok() { return Job::Create([] {}); }
    // The exception stays inside the job: Execute returns normally and the job ends aborted, which
    // is why callers need no try block.
    std::shared_ptr<Job> Failing() {
        return Job::Create([] { throw Error("expected failure"); });
    }

    // Takes the error lines that failing jobs log, away from the console. As the first member it
    // is destroyed last, after the queue and the pool have been released.
    jobtests::LogCapture log_;
    std::shared_ptr<ThreadJobQueue> queue_;
    std::shared_ptr<WorkerPool> pool_;
};

TEST_F(Combinators, ContinueWithAbortsNextWhenFirstFails) {
    bool ran = false;
    auto first = Failing();
    auto next = Job::Create([&] { ran = true; });
    JobExtensions::ContinueWith(first, next, queue_);
    first->Execute();
    // The abort is passed on during first->Execute(), before the queue is served, so next has
    // already ended here.
    EXPECT_TRUE(next->Aborted());
    EXPECT_TRUE(next->HasEnded());
    // Serving the queue afterwards shows that no run of next was left behind on it.
    queue_->RunPending();
    EXPECT_FALSE(ran);
}

TEST_F(Combinators, ContinueWithRunsNextOnTheEndingWorkersPool) {
    // Atomic because a pool worker writes it and the test thread reads it.
    std::atomic<WorkerPool*> nextPool{nullptr};
    auto first = Job::Create([] {});
    auto next = Job::Create([&] {
        // The cast gives null on a thread that is not a pool worker, so nextPool then stays null
        // and the comparison below fails instead of crashing.
        auto worker = std::dynamic_pointer_cast<PoolWorker>(WorkerThread::Current());
        nextPool = worker ? &worker->Pool() : nullptr;
    });
    JobExtensions::ContinueWith(first, next);  // from a non-worker: no queue
    pool_->Add(first);
    // The limit turns a continuation that was not started into a failure rather than a hang.
    ASSERT_TRUE(next->Wait(10.0));
    EXPECT_EQ(nextPool.load(), pool_.get());
    EXPECT_TRUE(next->Succeeded());
}

TEST_F(Combinators, ContinueWhenAllAbortsNextOnceWhenOneFails) {
    std::vector<std::shared_ptr<Job>> jobs{Ok(), Failing(), Ok()};
    bool ran = false;
    auto next = Job::Create([&] { ran = true; });
    // Counts ends, not runs: a second abort or a late start would raise it above 1.
    int nextEnds = 0;
    next->AddEnded([&](Job&) { ++nextEnds; });
    JobExtensions::ContinueWhenAll(jobs, next, queue_);
    // The failing job goes first on purpose. The two successes that follow reach a next that has
    // already ended, and must neither end it again nor run it.
    jobs[1]->Execute();
    jobs[0]->Execute();
    jobs[2]->Execute();
    queue_->RunPending();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(next->Aborted());
    EXPECT_EQ(nextEnds, 1);
}

TEST_F(Combinators, GroupsThatAllSucceed) {
    std::vector<std::shared_ptr<Job>> jobs{Ok(), Ok(), Ok()};
    auto next = Job::Create([] {});
    int allSucceeded = 0, anyAborted = 0;
    JobExtensions::ContinueWhenAll(jobs, next, queue_);
    // With a null queue the callback runs directly in the thread that ends the last job, so both
    // counters can be checked before RunPending. The continuation was given queue_ and needs that
    // call.
    JobExtensions::OnAllSucceeded(jobs, [&] { ++allSucceeded; }, nullptr);
    JobExtensions::OnAnyAborted(jobs, [&] { ++anyAborted; }, nullptr);
    for (auto& j : jobs) j->Execute();
    EXPECT_EQ(allSucceeded, 1);
    EXPECT_EQ(anyAborted, 0);
    queue_->RunPending();
    EXPECT_TRUE(next->Succeeded());
}

// An empty group has no last job whose end could trigger anything, so the call itself has to do
// the continuing.
TEST_F(Combinators, EmptyGroupsContinueAtOnce) {
    std::vector<std::shared_ptr<Job>> none;
    auto next = Job::Create([] {});
    // Here that means next is put on the queue, where it still needs serving.
    JobExtensions::ContinueWhenAll(none, next, queue_);
    queue_->RunPending();
    EXPECT_TRUE(next->Succeeded());
    int allSucceeded = 0, allEnded = 0;
    // Without a queue the callback runs before the call returns; no job is executed between here
    // and the counts.
    JobExtensions::OnAllSucceeded(none, [&] { ++allSucceeded; }, nullptr);
    JobExtensions::WhenAllEnded(none, [&](const JobGroup& ended) {
        EXPECT_TRUE(ended.empty());
        ++allEnded;
    });
    EXPECT_EQ(allSucceeded, 1);
    EXPECT_EQ(allEnded, 1);
}

TEST_F(Combinators, OnAnyAbortedFiresOnce) {
    // Two of the three jobs fail, so a handler that fired per abort would count 2.
    std::vector<std::shared_ptr<Job>> jobs{Failing(), Ok(), Failing()};
    int fired = 0;
    // This one goes through queue_, so the count is read after RunPending.
    JobExtensions::OnAnyAborted(jobs, [&] { ++fired; }, queue_);
    int allSucceeded = 0;
    JobExtensions::OnAllSucceeded(jobs, [&] { ++allSucceeded; }, nullptr);
    for (auto& j : jobs) j->Execute();
    queue_->RunPending();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(allSucceeded, 0);
}

TEST_F(Combinators, WhenAllEndedReportsInFinishingOrderAndWhenAnyEndedTheFirst) {
    std::vector<std::shared_ptr<Job>> jobs{Ok(), Failing(), Ok()};
    int calls = 0;
    JobGroup order;
    JobExtensions::WhenAllEnded(jobs, [&](const JobGroup& ended) {
        ++calls;
        // The group is copied out because the reference is good just for the duration of the
        // callback as far as this test relies on it.
        order = ended;
    });
    std::shared_ptr<Job> first;
    int anyCalls = 0;
    JobExtensions::WhenAnyEnded(jobs, [&](const std::shared_ptr<Job>& job) {
        ++anyCalls;
        first = job;
    });
    // Finishing order 2, 0, 1 differs from the order in the vector, so a report in list order
    // would be caught.
    jobs[2]->Execute();
    jobs[0]->Execute();
    // Two of three jobs have ended, which is not enough for WhenAllEnded, though WhenAnyEnded has
    // what it needs.
    EXPECT_EQ(calls, 0);
    jobs[1]->Execute();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(order, (JobGroup{jobs[2], jobs[0], jobs[1]}));
    EXPECT_EQ(anyCalls, 1);
    EXPECT_EQ(first, jobs[2]);
}

TEST_F(Combinators, HandlersOnJobsThatAlreadyEnded) {
    auto done = Ok();
    done->Execute();
    // A default thread id equals no running thread, so the check fails if the handler was not
    // called at all.
    std::thread::id ranOn;
    JobExtensions::OnSucceeded(done, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    auto answer = Job::Create([] { return 5; });
    answer->Execute();
    int result = 0;
    // The handler receives the job's value instead of the job, here long after the body produced
    // it.
    JobExtensions::OnSucceededResult(answer, [&](int value) { result = value; });
    EXPECT_EQ(result, 5);
}

TEST_F(Combinators, QueuedHandlersRunOnTheQueue) {
    auto failing = Failing();
    int abortedCalls = 0, endedCalls = 0, succeededCalls = 0;
    // Adds 1 if the job really is aborted and 0 otherwise, so the total also checks the state the
    // handler sees.
    JobExtensions::OnAborted(failing, [&](Job& job) { abortedCalls += job.Aborted(); }, queue_);
    JobExtensions::OnEnded(failing, [&] { ++endedCalls; }, queue_);
    JobExtensions::OnSucceeded(failing, [&](Job&) { ++succeededCalls; }, queue_);
    auto ok = Ok();
    JobExtensions::OnAborted(ok, [&](Job&) { ++abortedCalls; }, queue_);
    failing->Execute();
    ok->Execute();
    // The three are OnAborted and OnEnded of the failing job plus OnAborted of ok. OnSucceeded
    // posts nothing for a failed job.
    EXPECT_EQ(queue_->Count(), 3);  // a queued OnAborted posts at every end
    EXPECT_EQ(abortedCalls + endedCalls, 0);
    queue_->RunPending();
    // The entry posted for ok did run, but whether the job aborted is decided there, so its
    // callback was skipped and the count stays 1.
    EXPECT_EQ(abortedCalls, 1);
    EXPECT_EQ(endedCalls, 1);
    EXPECT_EQ(succeededCalls, 0);
}

TEST_F(Combinators, NamesCastsAndAfter) {
    // WithName hands back the job under its own type, which lets the result be compared with
    // As<FuncJob<int>> below.
    auto job = JobExtensions::WithName(Job::Create([] { return 1; }), "answer");
    EXPECT_EQ(job->Name(), "answer");
    std::shared_ptr<Job> plain = job;
    EXPECT_EQ(JobExtensions::As<FuncJob<int>>(plain), job);
    // A wrong type throws instead of giving a null pointer. FuncJob<Unit> is the kind made from a
    // body without a result.
    EXPECT_THROW(JobExtensions::As<FuncJob<Unit>>(plain), std::bad_cast);
    auto next = Job::Create([] {});
    // After names the follower first, the reverse of ContinueWith, and returns that follower so
    // calls can be nested.
    EXPECT_EQ(JobExtensions::After(next, plain, queue_), next);
    job->Execute();
    queue_->RunPending();
    EXPECT_TRUE(next->Succeeded());
}

TEST_F(Combinators, FactoriesRunOnTheGivenQueue) {
    // Nothing created here runs until RunPending below, so sum, action, method and routine are all
    // still pending when their variables are set.
    auto sum = Jobs::Run([] { return 2 + 3; }, queue_);
    auto action = Jobs::Run([] {}, queue_);
    struct Counter {
        // Returns the running total: 0 + 4 + 5 gives the 9 expected below.
        int Add(int a, int b) { return value += a + b; }
        int value = 0;
    };
    auto counter = std::make_shared<Counter>();
    auto method = MethodJobs::Start(counter, &Counter::Add, queue_, 4, 5);
    std::vector<int> hops;
    // The vector is passed as a parameter, not captured. Captures live in the lambda object, which
    // is gone at the end of this statement, while the routine's body still has to run; a reference
    // parameter is kept in the routine's own frame.
    auto routine = RoutineJobs::Run([](std::vector<int>& hops) -> Routine {
        hops.push_back(1);
        // Suspends the routine once. A single RunPending still carries it to its end, since both
        // hops are recorded.
        co_yield 0;
        hops.push_back(2);
    }(hops), queue_);
    queue_->RunPending();
    EXPECT_EQ(sum->Result(), 5);
    EXPECT_TRUE(action->Succeeded());
    EXPECT_EQ(method->Result(), 9);
    EXPECT_EQ(hops, (std::vector<int>{1, 2}));
    EXPECT_TRUE(routine->Succeeded());
}

TEST_F(Combinators, SequencesRunEachElementOneAfterTheOther) {
    // The pool has two workers, so jobs of the sequence could overlap if each did not wait for the
    // one before.
    std::atomic<int> running{0}, overlap{0};
    std::mutex lock;
    std::vector<int> order;
    std::vector<int> elements{1, 2, 3};
    auto jobs = JobSequences::RunEachInSequence(elements, [&](int e) {
        // The increment returns the new value, so anything above 1 means another element is inside
        // its body right now.
        if (++running > 1) ++overlap;
        // Stretches each body so that an overlap would have time to show.
        std::this_thread::sleep_for(5ms);
        {
            // In a correct sequence the lock is idle. It keeps the vector intact if two bodies do
            // overlap, so the test fails by its checks and not by a data race.
            std::lock_guard guard(lock);
            order.push_back(e);
        }
        // Must come before the throw: otherwise element 2 would leave the counter at 1 and element
        // 3 would be counted as an overlap.
        --running;
        if (e == 2) throw Error("element 2 failed");
    }, pool_);
    for (auto& j : jobs) ASSERT_TRUE(j->Wait(10.0));
    EXPECT_EQ(order, elements);
    EXPECT_EQ(overlap, 0);
    // The failure stays with its own element; the third job still runs and succeeds.
    EXPECT_TRUE(jobs[1]->Aborted());
    EXPECT_TRUE(jobs[2]->Succeeded());

    auto squares = JobSequences::RunEach(elements, [](int e) { return e * e; }, pool_);
    // WaitAll takes a group of plain jobs, so the typed pointers are converted into one. Results
    // stay at the index of their element: squares[2] is 3 * 3.
    JobExtensions::WaitAll(JobGroup(squares.begin(), squares.end()));
    EXPECT_EQ(squares[2]->Result(), 9);
}

TEST_F(Combinators, WorkChainedToJobsADisposedQueueDropsFinishesAborted) {
    auto queue = ThreadJobQueue::Create(false);  // nobody serves it: everything stays pending
    auto a = queue->Run([] {});
    auto b = queue->Run([] {});
    bool nextRan = false;
    auto next = Job::Create([&] { nextRan = true; });
    // The continuation targets the very queue that is about to be disposed, so it can neither be
    // queued nor run there.
    JobExtensions::ContinueWhenAll({a, b}, next, queue);
    JobGroup allEnded;
    int allEndedCalls = 0;
    JobExtensions::WhenAllEnded({a, b}, [&](const JobGroup& ended) {
        ++allEndedCalls;
        allEnded = ended;
    });
    auto followUp = Job::Create([] {});
    JobExtensions::ContinueWith(a, followUp, queue);
    auto sequence = JobSequences::RunEachInSequence(std::vector<int>{1, 2, 3, 4}, [](int) {}, queue);
    // Waits on a second thread, as Dispose has to wake a thread already blocked on work that is
    // merely chained to the dropped jobs.
    std::thread waiter([&] { EXPECT_TRUE(next->Wait(10.0)); });

    // Ends a and b as aborted, and their handlers carry the end on to next, followUp and the group
    // callback.
    queue->Dispose();
    waiter.join();
    EXPECT_TRUE(next->Aborted());
    EXPECT_FALSE(nextRan);
    // Two aborted jobs make one group report that contains both.
    EXPECT_EQ(allEndedCalls, 1);
    EXPECT_EQ(allEnded.size(), 2u);
    EXPECT_TRUE(followUp->Aborted());
    // Each element's job has to end, whether or not it had reached the queue when the queue was
    // disposed.
    for (auto& job : sequence) {
        EXPECT_TRUE(job->HasEnded());
        EXPECT_TRUE(job->Aborted());
    }
}

TEST_F(Combinators, ALongSequenceOnTheInlineQueueDoesNotNest) {
    // Each job used to start inside the end of the one before: this many overflowed the stack.
    std::vector<int> elements(100000);
    std::iota(elements.begin(), elements.end(), 0);
    int expected = 0;
    bool inOrder = true;
    // Once one element is out of order, the && stops evaluating and expected no longer advances,
    // so the count below fails as well. Plain variables are enough because the inline queue runs
    // the jobs on this thread before the call returns.
    auto jobs = JobSequences::RunEachInSequence(elements, [&](int e) { inOrder = inOrder && e == expected++; },
                                                InlineJobQueue::Instance());
    EXPECT_EQ(expected, 100000);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(jobs.back()->Succeeded());
}

TEST_F(Combinators, ALongContinueWithChainOnTheInlineQueueRunsInConstantStack) {
    // Each link used to run inside the end of the link before, holding its lock: a chain this
    // long overflowed the stack.
    constexpr int links = 100000;
    // Crosses two ways through the chain, by running links or by passing aborts on, with two
    // starting threads.
    struct Case {
        const char* name;
        bool firstFails;
        bool onPool;
    };
    for (Case c : {Case{"succeeds, started here", false, false}, Case{"succeeds, started on a pool worker", false, true},
                   Case{"first fails, started here", true, false}, Case{"first fails, started on a pool worker", true, true}}) {
        SCOPED_TRACE(c.name);
        // Written by the one thread that runs the chain; read after the last link ended.
        std::vector<int> order;
        std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
        std::thread::id chainThread;
        bool oneThread = true;
        auto mark = [&](int link) {
            // Address of this lambda's own stack frame. If each link ran inside the one before,
            // these addresses would drift further apart with every link.
            auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            lowest = std::min(lowest, frame);
            highest = std::max(highest, frame);
            if (order.empty()) chainThread = std::this_thread::get_id();
            oneThread = oneThread && chainThread == std::this_thread::get_id();
            order.push_back(link);
        };
        JobGroup chain;
        for (int i = 0; i < links; ++i) {
            // Captures c by reference, which holds because the chain is built, run and dropped
            // within one pass of the loop.
            chain.push_back(Job::Create([&mark, &c, i] {
                mark(i);
                if (i == 0 && c.firstFails) throw Error("the first link failed");
            }));
            // The links after a failed first one never run: their aborts are what nests then.
            if (c.firstFails && i > 0) JobExtensions::OnAborted(chain[i], [&mark, i] { mark(i); });
        }
        // All links are connected before the first starts, so its end sets off the whole chain.
        for (int i = 0; i + 1 < links; ++i) JobExtensions::ContinueWith(chain[i], chain[i + 1], InlineJobQueue::Instance());
        bool lastEnded = false;
        // Waits on its own thread because in the cases started here this thread is busy running
        // the chain. The join below makes lastEnded readable.
        std::thread waiter([&] { lastEnded = chain.back()->Wait(120.0); });

        if (c.onPool) {
            pool_->Add(chain.front());
        } else {
            chain.front()->Run(InlineJobQueue::Instance());
        }
        waiter.join();

        ASSERT_TRUE(lastEnded);
        ASSERT_EQ(order.size(), static_cast<size_t>(links));
        std::vector<int> expected(links);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(order, expected);
        EXPECT_TRUE(oneThread);
        // Compares two booleans: the chain ran on this thread exactly when it was not given to the
        // pool.
        EXPECT_NE(chainThread == std::this_thread::get_id(), c.onPool);
        // 64 KiB spread over 100000 links is less than one byte per link, so real nesting cannot
        // stay under this bound.
        EXPECT_LT(highest - lowest, 64u * 1024) << "the links nest on the stack";
        for (const auto& job : chain) {
            ASSERT_TRUE(job->HasEnded());
            ASSERT_EQ(job->Aborted(), c.firstFails);
        }
    }
}

TEST_F(Combinators, AContinueWithChainThatNeverRanIsFreedInConstantStack) {
    // Each link's handler holds the next link, so freeing the head freed the whole chain one
    // link inside the other: a chain this long overflowed the stack.
    constexpr int links = 100000;
    struct Frames {
        // Starts as an inverted range, so the first recorded frame sets both ends.
        std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
    };
    // Notes the depth at which a link's handler is freed.
    struct FreedMark {
        Frames* frames;
        ~FreedMark() {
            auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            frames->lowest = std::min(frames->lowest, frame);
            frames->highest = std::max(frames->highest, frame);
        }
    };
    // Both forms of ContinueWith are covered, as the handler that holds the next link may differ
    // with and without a queue.
    for (std::shared_ptr<JobQueue> queue : {std::shared_ptr<JobQueue>(), std::shared_ptr<JobQueue>(InlineJobQueue::Instance())}) {
        SCOPED_TRACE(queue ? "on the inline queue" : "without a queue");
        Frames frames;
        auto head = Job::Create([] {});
        std::weak_ptr<Job> last;
        {
            std::shared_ptr<Job> link = head;
            for (int i = 1; i < links; ++i) {
                auto next = Job::Create([] {});
                JobExtensions::ContinueWith(link, next, queue);
                // The mark sits behind a shared pointer so that copying or moving the lambda does
                // not destroy a mark. Its destructor then runs once, when the last copy of the
                // handler is freed.
                JobExtensions::OnEnded(next, [mark = std::make_shared<FreedMark>(&frames)] {});
                // Lets go of the previous link, which from now on lives just through the handler
                // of the link before it.
                link = std::move(next);
            }
            // A weak pointer observes the tail without keeping it alive. When this scope closes,
            // head is the one pointer the test still owns.
            last = link;
        }
        // Frees the whole chain from here.
        head.reset();
        // Proves the release reached the tail, so the depths compared next come from handlers that
        // were really freed.
        EXPECT_TRUE(last.expired());
        EXPECT_LT(frames.highest - frames.lowest, 64u * 1024) << "the links are freed one inside the other";
    }
}
