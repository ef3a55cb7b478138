// ctest-labels: threaded
#include "platform/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <latch>
#include <future>
#include <stdexcept>
#include <string>

#include "tests/support/Affinity.h"
#include "tests/support/Eventually.h"

using namespace std::chrono_literals;

TEST(ThreadPool, DefaultSizeIsTheProcessorsTheProcessMayUseAtLeastTwo) {
    // As under taskset: a pool sized from the whole machine would queue its threads for these.
    for (int allowed : {1, 3}) {
        SCOPED_TRACE(allowed);
        // The pool is built inside the callback because its default size must be taken while the
        // restriction holds. One processor gives max(2, 1) = 2 threads, three give 3.
        bool ran = testsupport::OnProcessors(allowed, [&] {
            platform::ThreadPool pool;
            EXPECT_EQ(pool.ThreadCount(), static_cast<std::size_t>(std::max(2, allowed)));
        });
        if (!ran) GTEST_SKIP() << "this process may run on fewer than " << allowed << " processors";
    }
}

TEST(ThreadPool, RunsEveryQueuedItemBeforeItIsDestroyed) {
    // Declared outside the pool's scope, since items still queued when the loop ends add to it
    // while the pool is being destroyed.
    std::atomic<int> ran{0};
    {
        platform::ThreadPool pool(3);
        EXPECT_EQ(pool.ThreadCount(), 3u);
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool.QueueWorkItem([&] { ++ran; }));
        EXPECT_FALSE(pool.QueueWorkItem({})) << "an empty work item is refused";
    }
    EXPECT_EQ(ran, 100);
}

TEST(ThreadPool, ItemsRunInParallelAndAFailingItemDoesNotStopThePool) {
    platform::ThreadPool pool(4);
    // As many as the pool has threads: the four items can only pass if each gets a thread of its
    // own.
    std::latch together(4);
    std::atomic<int> met{0};
    // Queued first on purpose. If the exception cost the pool a thread, three would be left for
    // four items and the latch would never open.
    ASSERT_TRUE(pool.QueueWorkItem([] { throw std::runtime_error("work item failure provoked by the test"); }));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pool.QueueWorkItem([&] {
            together.arrive_and_wait();  // only returns when four items run at once
            ++met;
        }));
    }
    auto done = pool.Begin([] {});
    testsupport::Eventually([&] { return met >= 4; });
    EXPECT_EQ(met, 4);
    EXPECT_TRUE(done->WaitFor(5s));
}

TEST(ThreadPool, BeginReportsCompletionThenCallsBackWithTheStateObject) {
    platform::ThreadPool pool(2);
    std::atomic<bool> workRan{false};
    std::atomic<bool> completedInCallback{false};
    std::promise<std::string> stateSeen;
    std::promise<void> release;
    // A shared future can be copied into the work item; until release is set the operation cannot
    // finish, which makes the two "not yet" checks certain instead of a matter of timing.
    auto gate = release.get_future().share();
    auto operation = pool.Begin(
        [&, gate] {
            gate.wait();
            workRan = true;
        },
        [&](const std::shared_ptr<platform::PoolOperation>& handle) {
            completedInCallback = handle->IsCompleted();
            stateSeen.set_value(std::any_cast<std::string>(handle->AsyncState()));
        },
        std::string("caller state"));
    EXPECT_FALSE(operation->IsCompleted());
    EXPECT_FALSE(operation->WaitFor(20ms));
    release.set_value();
    operation->Wait();
    EXPECT_TRUE(workRan);
    // Wait may return before the callback has run, so get() does the waiting for it. The callback
    // stores completedInCallback before it sets this promise, so the next line reads the final
    // value.
    EXPECT_EQ(stateSeen.get_future().get(), "caller state");
    EXPECT_TRUE(completedInCallback);

    // A throwing operation still completes and calls back.
    std::promise<void> calledBack;
    auto failing = pool.Begin([] { throw std::runtime_error("operation failure provoked by the test"); },
                              [&](const auto&) { calledBack.set_value(); });
    // The time limits turn an operation that never completes into a failure instead of a hang.
    EXPECT_TRUE(failing->WaitFor(5s));
    EXPECT_EQ(calledBack.get_future().wait_for(5s), std::future_status::ready);
}
