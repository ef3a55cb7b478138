// ctest-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "launchercore/jobs/BlockingQueue.h"
#include "launchercore/jobs/WaitHandles.h"
#include "tests/jobs/JobTestSupport.h"

using namespace launchercore;
using namespace std::chrono_literals;
using jobtests::MillisecondsSince;

// Take receives a time-out in milliseconds and the value to return when nothing arrives. Here -1
// is that value, which no item in the test has, so it can only mean an empty queue.
TEST(BlockingQueue, FillsUpTimesOutAndMakesRoom) {
    BlockingQueue<int> queue(3);
    EXPECT_TRUE(queue.TryAdd(1));
    EXPECT_EQ(queue.Take(0, -1), 1);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(queue.TryAdd(i, 0));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.TryAdd(4, 100));
    // The few milliseconds below 100 allow for the rounding of clocks. The upper limits of 30
    // seconds elsewhere are wide enough for a busy machine and just catch a wait that does not
    // end.
    EXPECT_GE(MillisecondsSince(start), 95);
    EXPECT_EQ(queue.Take(), 1);
    EXPECT_TRUE(queue.TryAdd(4, 0));
    // Items come out in the order they went in, and 4 was added after room had been made.
    for (int expected : {2, 3, 4}) EXPECT_EQ(queue.Take(0, -1), expected);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Take(0, -1), -1);
    EXPECT_LT(MillisecondsSince(start), 30000) << "waited for an item";
}

// With a capacity of one, a second item is refused until the first has been taken.
TEST(BlockingQueue, SingleItemQueueHoldsOne) {
    SingleItemQueue<std::string> queue;
    EXPECT_EQ(queue.Capacity(), 1);
    EXPECT_TRUE(queue.TryAdd("a"));
    EXPECT_FALSE(queue.TryAdd("b", 0));
    EXPECT_EQ(queue.Take(), "a");
    EXPECT_TRUE(queue.TryAdd("b", 0));
}

TEST(BlockingQueue, AWaitingConsumerGetsTheNextItem) {
    BlockingQueue<int> queue(2);
    std::atomic<int> got{0};
    std::thread consumer([&] { got = queue.Take(-1, 0); });
    // Gives the consumer time to start waiting. Should it come later, it finds the item already
    // there and the result is the same.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(queue.TryAdd(7));
    consumer.join();
    EXPECT_EQ(got, 7);
}

TEST(BlockingQueue, CloseReleasesWaitersAndFailsEverythingAfter) {
    BlockingQueue<int> queue(3);
    BlockingQueue<int> waitingOn(1);
    std::atomic<int> got{0};
    auto start = std::chrono::steady_clock::now();
    // The fallback -5 differs from the initial 0, so the check after the join shows that Take did
    // return, and without an item.
    std::thread waiter([&] { got = waitingOn.Take(-1, -5); });
    std::this_thread::sleep_for(20ms);
    waitingOn.Close();
    waiter.join();
    EXPECT_EQ(got, -5);
    EXPECT_LT(MillisecondsSince(start), 30000);

    EXPECT_TRUE(queue.TryAdd(1));
    EXPECT_TRUE(queue.TryAdd(2));
    queue.Close();
    // Two items are still queued, but closing makes them unreachable: Take gives its fallback at
    // once or after a time-out.
    EXPECT_EQ(queue.Take(0, -1), -1);
    EXPECT_EQ(queue.Take(100, -1), -1);
    EXPECT_FALSE(queue.TryAdd(3, 0));
    queue.Reset(5);  // closed: nothing changes
    EXPECT_EQ(queue.Capacity(), 3);
}

TEST(BlockingQueue, ResetDropsItemsAndChecksTheCapacity) {
    BlockingQueue<int> queue(3);
    queue.TryAdd(1);
    queue.TryAdd(2);
    queue.Reset(5);
    EXPECT_EQ(queue.Capacity(), 5);
    // Waits a little instead of looking once, to show that neither of the old items turns up late.
    EXPECT_EQ(queue.Take(50, -1), -1);
    // The capacity is checked before anything changes, so a refused Reset leaves it at 5.
    EXPECT_THROW(queue.Reset(0), ArgumentOutOfRangeError);
    EXPECT_EQ(queue.Capacity(), 5);
    EXPECT_THROW(BlockingQueue<int>(0), ArgumentOutOfRangeError);
    EXPECT_THROW(BlockingQueue<int>(-3), ArgumentOutOfRangeError);
}

// A second Dispose must do no harm, and afterwards the queue behaves like a closed one: adding
// fails and the item left inside is not handed out.
TEST(BlockingQueue, DisposeTwiceAndUseAfterwards) {
    BlockingQueue<int> queue(2);
    queue.TryAdd(1);
    queue.Dispose();
    queue.Dispose();
    EXPECT_FALSE(queue.TryAdd(2, 0));
    EXPECT_EQ(queue.Take(0, -1), -1);
}

TEST(BlockingQueue, TimeOutsHoldWhileAnotherCallerIsInside) {
    BlockingQueue<int> queue(1);
    ASSERT_TRUE(queue.TryAdd(1));
    // A producer that waits for space without limit holds the producers' side ...
    std::thread blocked([&] { queue.TryAdd(2, -1); });
    std::this_thread::sleep_for(20ms);
    // ... and a second producer still gives up after its own time-out.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.TryAdd(3, 100));
    EXPECT_LT(MillisecondsSince(start), 30000);

    BlockingQueue<int> empty(1);
    // The same on the other side: one consumer waits without limit while a second one must still
    // time out after 100 ms.
    std::thread consumer([&] { empty.Take(-1, 0); });
    std::this_thread::sleep_for(20ms);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(empty.Take(100, -1), -1);
    EXPECT_LT(MillisecondsSince(start), 30000);
    // Both threads wait without limit, so the queues must be closed before the joins, which would
    // otherwise not return.
    queue.Close();
    empty.Close();
    blocked.join();
    consumer.join();
}

TEST(WaitHandles, WaitOneWithTimeOuts) {
    ManualResetEvent event;
    EXPECT_FALSE(WaitHandles::WaitOne(event, 0));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitHandles::WaitOne(event, 50ms));
    EXPECT_GE(MillisecondsSince(start), 45);
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        event.Set();
    });
    EXPECT_TRUE(WaitHandles::WaitOne(event, -1));
    setter.join();
    // The event stays set after a successful wait, so a second wait passes without another Set.
    EXPECT_TRUE(WaitHandles::WaitOne(event, 0));
}

// The result is the position in the list, or -1 on a time-out. With both events set the first one
// wins, so putting stop ahead of work lets a stop request through even while work is pending.
TEST(ManualResetEvent, WaitAnyPrefersTheEarlierEvent) {
    ManualResetEvent stop, work;
    EXPECT_EQ(ManualResetEvent::WaitAny({&stop, &work}, std::chrono::milliseconds(0)), -1);
    work.Set();
    EXPECT_EQ(ManualResetEvent::WaitAny({&stop, &work}), 1);
    stop.Set();
    EXPECT_EQ(ManualResetEvent::WaitAny({&stop, &work}), 0);
    // Both events are cleared first; otherwise the wait below would return before the setter has
    // done anything.
    work.Reset();
    stop.Reset();
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        stop.Set();
    });
    EXPECT_EQ(ManualResetEvent::WaitAny({&stop, &work}), 0);
    setter.join();
}

TEST(BlockingQueue, ResetOnAFullQueueThatNobodyDrainsEmptiesItAtOnce) {
    BlockingQueue<int> queue(2);
    ASSERT_TRUE(queue.TryAdd(1));
    ASSERT_TRUE(queue.TryAdd(2));
    std::atomic<bool> blockedAdded{false};
    // The ten seconds are longer than the five allowed for Reset below, so Reset cannot pass just
    // because this producer gave up.
    std::thread producer([&] { blockedAdded = queue.TryAdd(3, 10000); });  // waits for room
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto reset = std::async(std::launch::async, [&] { queue.Reset(4); });
    ASSERT_EQ(reset.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    producer.join();  // the waiting producer got the room
    EXPECT_TRUE(blockedAdded);
    EXPECT_EQ(queue.Capacity(), 4);
    // Items 1 and 2 were dropped, while 3, added once there was room, must survive the Reset.
    EXPECT_EQ(queue.Take(0, -1), 3);
    EXPECT_EQ(queue.Take(0, -1), -1);
    queue.Close();
    queue.Reset(1);  // a closed queue keeps its capacity
    EXPECT_EQ(queue.Capacity(), 4);
}
