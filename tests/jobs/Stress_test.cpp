// ctest-labels: threaded
// Bounded stress runs of the job framework; LAUNCHER_STRESS_SCALE multiplies their sizes.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "launchercore/jobs/BlockingQueue.h"
#include "launchercore/jobs/FuncJob.h"
#include "launchercore/jobs/JobExtensions.h"
#include "launchercore/jobs/JobSequences.h"
#include "launchercore/jobs/ThreadJobQueue.h"
#include "launchercore/jobs/WorkerPool.h"
#include "tests/jobs/JobTestSupport.h"
#include "tests/support/Eventually.h"

using namespace launchercore;
using namespace std::chrono_literals;
using jobtests::StressScale;

namespace {

struct Tally {
    explicit Tally(size_t count) : bodies(count), handlers(count) {}
    std::vector<std::atomic<int>> bodies;
    std::vector<std::atomic<int>> handlers;
};

}  // namespace

TEST(Stress, ManyProducersEveryJobRunsOnceWithEveryHandlerOnce) {
    const int producers = 6, perProducer = 1500 * StressScale();
    auto pool = WorkerPool::Create("stress", 4);
    Tally tally(producers * perProducer);
    std::vector<std::vector<std::shared_ptr<Job>>> posted(producers);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                int id = p * perProducer + i;
                auto job = Job::Create([&tally, id] { ++tally.bodies[id]; });
                job->AddEnded([&tally, id](Job&) { ++tally.handlers[id]; });
                posted[p].push_back(pool->Add(job));
                if (i % 97 == 0) posted[p][i / 2]->Wait(10.0);  // waiters on older jobs
            }
        });
    }
    for (auto& t : threads) t.join();
    for (auto& jobs : posted) {
        for (auto& job : jobs) ASSERT_TRUE(job->Wait(30.0));
    }
    for (size_t id = 0; id < tally.bodies.size(); ++id) {
        ASSERT_EQ(tally.bodies[id].load(), 1) << id;
        ASSERT_EQ(tally.handlers[id].load(), 1) << id;
    }
    pool->Dispose();
}

TEST(Stress, AbortAndDisposeStormsEndEveryJobOnce) {
    jobtests::LogCapture log;
    for (int round = 0; round < 5 * StressScale(); ++round) {
        auto pool = WorkerPool::Create("storm", 3);
        const int producers = 3, perProducer = 400;
        Tally tally(producers * perProducer);
        std::vector<std::shared_ptr<Job>> all(producers * perProducer);
        std::atomic<int> postedCount{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                for (int i = 0; i < perProducer; ++i) {
                    int id = p * perProducer + i;
                    auto job = Job::Create([&tally, id](Job& self) {
                        if (self.HasEnded()) tally.bodies[id] += 100;  // a body after the end
                        ++tally.bodies[id];
                    });
                    job->AddEnded([&tally, id](Job&) { ++tally.handlers[id]; });
                    std::atomic_store(&all[id], std::shared_ptr<Job>(job));
                    ++postedCount;
                    pool->Add(job);
                }
            });
        }
        threads.emplace_back([&, round] {
            std::mt19937 random(round);
            for (int i = 0; i < 600; ++i) {
                int id = static_cast<int>(random() % all.size());
                if (id < postedCount.load()) {
                    if (auto job = std::atomic_load(&all[id])) job->Abort();
                }
            }
        });
        threads.emplace_back([&] {
            while (postedCount.load() < producers * perProducer / 2) std::this_thread::yield();
            pool->Dispose();
        });
        for (auto& t : threads) t.join();
        for (size_t id = 0; id < all.size(); ++id) {
            ASSERT_TRUE(all[id]->Wait(30.0)) << id;
            ASSERT_LE(tally.bodies[id].load(), 1) << id;
            ASSERT_LE(tally.handlers[id].load(), 1) << id;
            if (tally.bodies[id].load() == 1) {
                ASSERT_EQ(tally.handlers[id].load(), 1) << id;
            }
        }
    }
}

namespace {

Routine Hopper(std::atomic<int>& mainSteps, int hops) {
    for (int i = 0; i < hops; ++i) {
        co_yield ThreadSwitch::ToTargetQueue;
        ++mainSteps;
        co_yield ThreadSwitch::ToWorker;
    }
}

}  // namespace

TEST(Stress, DisposingThePoolAndTheMainQueueWhileRoutinesHop) {
    jobtests::LogCapture log;
    for (int round = 0; round < 3 * StressScale(); ++round) {
        auto mainQueue = ThreadJobQueue::Create();
        auto pool = WorkerPool::Create("hops", 4);
        std::atomic<int> mainSteps{0};
        std::atomic<bool> producing{true};
        std::vector<std::shared_ptr<Job>> jobs;
        std::mutex jobsLock;
        std::thread producer([&] {
            while (producing.load()) {
                auto job = Job::Create(Hopper(mainSteps, 5));
                {
                    std::lock_guard guard(jobsLock);
                    jobs.push_back(job);
                }
                pool->Add(job);
                std::this_thread::sleep_for(100us);
            }
        });
        ManualResetEvent stop;
        std::thread disposer([&] {
            // Disposes while the routines hop: once some have reached the main thread (the pool's
            // workers run below normal priority, so on a busy machine that may take a while).
            EXPECT_TRUE(testsupport::Eventually([&] { return mainSteps.load() >= 10; }, 60s)) << "no routine hopped";
            pool->Dispose();
            producing = false;
            std::this_thread::sleep_for(20ms);
            stop.Set();
        });
        // This thread is the main thread: it serves the queue the routines hop to.
        while (!stop.IsSet()) mainQueue->WaitAndRunOne(stop);
        producer.join();
        mainQueue->Dispose();  // continuations still queued are dropped, their workers wake
        disposer.join();
        std::lock_guard guard(jobsLock);
        for (auto& job : jobs) ASSERT_TRUE(job->Wait(30.0));
        EXPECT_GT(mainSteps.load(), 0);
    }
}

TEST(Stress, NoLostWakeUps) {
    // Ping-pong: each job is posted when the serving thread has just run out of work, the
    // moment a wrongly reset signal would strand it. A watchdog turns a hang into a failure.
    const int rounds = 3000 * StressScale();
    auto pool = WorkerPool::Create("pingpong", 4);
    std::shared_ptr<ThreadJobQueue> queue;
    ManualResetEvent stop, ready;
    std::thread consumer([&] {
        queue = ThreadJobQueue::Create();
        ready.Set();
        while (queue->WaitAndRunOne(stop)) {
        }
    });
    ready.Wait();
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!finished.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        if (!finished.load()) {
            ADD_FAILURE() << "a job was never run: lost wake-up";
            stop.Set();
        }
    });
    for (int i = 0; i < rounds && !stop.IsSet(); ++i) {
        auto onQueue = queue->Run([] {});
        auto onPool = pool->Run([] {});
        onQueue->Wait();
        onPool->Wait();
    }
    finished = true;
    stop.Set();
    consumer.join();
    watchdog.join();
    queue->Dispose();
    pool->Dispose();
}

TEST(Stress, EveryJobOfABurstGetsAWorkerWhileTheOthersAreBusy) {
    // Each round posts as many jobs as the pool has workers, and each job waits until all of them
    // have started: a job whose add woke nobody while the awake workers were busy would hold the
    // whole round until its deadline. Short jobs go first, so that workers take the waiting jobs
    // straight after their own work as well as from a search or a sleep. Producers post in
    // bursts, alone or together, and the pauses between rounds let workers stop searching or
    // fall asleep.
    const int workers = 6, rounds = 150 * StressScale();
    auto pool = WorkerPool::Create("burst", workers);
    std::mt19937 random(7);
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> started{0};
        std::atomic<bool> stranded{false};
        auto body = [&] {
            ++started;
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (started.load() < workers) {
                if (std::chrono::steady_clock::now() > deadline) {
                    stranded = true;
                    return;
                }
                std::this_thread::yield();
            }
        };
        auto shortBody = [] {
            auto until = std::chrono::steady_clock::now() + 20us;
            while (std::chrono::steady_clock::now() < until) {
            }
        };
        int producers = 1 + static_cast<int>(random() % 3);
        int shortJobs = static_cast<int>(random() % workers);
        std::vector<std::vector<std::shared_ptr<Job>>> posted(producers);
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                for (int i = p; i < shortJobs; i += producers) posted[p].push_back(pool->Run(shortBody));
                for (int i = p; i < workers; i += producers) posted[p].push_back(pool->Run(body));
            });
        }
        for (auto& t : threads) t.join();
        for (auto& jobs : posted) {
            for (auto& job : jobs) ASSERT_TRUE(job->Wait(30.0));
        }
        ASSERT_FALSE(stranded.load()) << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    }
    pool->Dispose();
}

TEST(Stress, BlockingQueueConservesItemsUntilClosed) {
    const int producers = 4, consumers = 4, perProducer = 2000 * StressScale();
    const int capacity = 8;
    BlockingQueue<int> queue(capacity);
    std::vector<std::vector<int>> added(producers), taken(consumers);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                int item = p * perProducer + i + 1;
                if (queue.TryAdd(item, 5)) added[p].push_back(item);
            }
        });
    }
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&, c] {
            for (;;) {
                int item = queue.Take(-1, 0);
                if (item == 0) return;  // closed
                taken[c].push_back(item);
            }
        });
    }
    for (int p = 0; p < producers; ++p) threads[p].join();
    queue.Close();
    for (int c = 0; c < consumers; ++c) threads[producers + c].join();
    std::multiset<int> addedAll, takenAll;
    for (auto& list : added) addedAll.insert(list.begin(), list.end());
    for (auto& list : taken) takenAll.insert(list.begin(), list.end());
    std::set<int> unique(takenAll.begin(), takenAll.end());
    EXPECT_EQ(unique.size(), takenAll.size());  // nothing taken twice
    for (int item : takenAll) ASSERT_TRUE(addedAll.count(item)) << item;
    EXPECT_LE(addedAll.size() - takenAll.size(), static_cast<size_t>(capacity));  // the rest is still queued
    EXPECT_GT(takenAll.size(), 0u);
}

TEST(Stress, CombinatorsOverThousandsOfJobsFinishWhileThePoolIsDisposed) {
    // Producers build groups joined by ContinueWhenAll and WhenAllEnded, and sequences, over a
    // pool that is disposed while they post; others abort jobs at random. Every combinator must
    // still finish: each group's callback runs once, every next job and every sequence ends.
    jobtests::LogCapture log;
    for (int round = 0; round < 3 * StressScale(); ++round) {
        auto pool = WorkerPool::Create("combine", 4);
        const int producers = 3, groups = 20, groupSize = 25;
        struct Group {
            JobGroup jobs;
            std::shared_ptr<Job> next;
            std::atomic<int> allEndedCalls{0};
            std::vector<std::shared_ptr<FuncJob<Unit>>> sequence;
            std::atomic<bool> ready{false};
        };
        std::vector<Group> all(producers * groups);
        std::atomic<int> built{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                for (int g = 0; g < groups; ++g) {
                    Group& group = all[p * groups + g];
                    for (int i = 0; i < groupSize; ++i) group.jobs.push_back(Job::Create([] {}));
                    group.next = Job::Create([] {});
                    JobExtensions::ContinueWhenAll(group.jobs, group.next, pool);
                    JobExtensions::WhenAllEnded(group.jobs, [&group] { ++group.allEndedCalls; });
                    for (auto& job : group.jobs) pool->Add(job);
                    group.sequence = JobSequences::RunEachInSequence(std::vector<int>(groupSize, 0), [](int) {}, pool);
                    group.ready = true;
                    ++built;
                    if (g % 5 == 4) std::this_thread::sleep_for(200us);  // let workers fall asleep
                }
            });
        }
        threads.emplace_back([&, round] {
            std::mt19937 random(round);
            while (built.load() < producers * groups) {
                Group& group = all[random() % all.size()];
                if (group.ready.load()) group.jobs[random() % groupSize]->Abort();
            }
        });
        threads.emplace_back([&] {
            while (built.load() < producers * groups / 2) std::this_thread::yield();
            pool->Dispose();
        });
        for (auto& t : threads) t.join();
        for (auto& group : all) {
            ASSERT_TRUE(group.next->Wait(30.0));
            for (auto& job : group.sequence) ASSERT_TRUE(job->Wait(30.0));
            ASSERT_EQ(group.allEndedCalls.load(), 1);
        }
    }
}
