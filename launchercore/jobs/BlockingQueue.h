#pragma once
// A bounded first-in-first-out queue from producer threads to consumer threads. Producers wait
// while it is full and consumers while it is empty, each at most its time-out (also while
// another producer or consumer is inside); closing releases every waiter and makes every later
// add and take fail.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "launchercore/foundation/Errors.h"
#include "launchercore/jobs/ManualResetEvent.h"

namespace launchercore {

// The lock of one side (producers or consumers), taken with a deadline. Built on a
// condition variable so that the thread sanitizer understands its timed waits.
class BlockingQueueSideLock {
public:
    using Clock = std::chrono::steady_clock;

    class Guard {
    public:
        Guard(BlockingQueueSideLock& lock, const std::optional<Clock::time_point>& deadline)
            : lock_(lock), held_(lock.Acquire(deadline)) {}
        ~Guard() {
            if (held_) lock_.Release();
        }
        explicit operator bool() const { return held_; }

    private:
        BlockingQueueSideLock& lock_;
        bool held_;
    };

private:
    bool Acquire(const std::optional<Clock::time_point>& deadline) {
        std::unique_lock guard(mutex_);
        if (deadline) {
            if (!free_.wait_until(guard, *deadline, [this] { return !held_; })) return false;
        } else {
            free_.wait(guard, [this] { return !held_; });
        }
        held_ = true;
        return true;
    }
    void Release() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        free_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable free_;
    bool held_ = false;
};

template <class T>
class BlockingQueue {
public:
    // About 24.8 days: the time-out of the forms without one.
    static constexpr long long LongestTimeout = 2147483647;

    BlockingQueue() : BlockingQueue(1) {}
    explicit BlockingQueue(int capacity) : capacity_(CheckedCapacity(capacity, "capacity")) {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;
    ~BlockingQueue() { Dispose(); }

    // False when the queue is closed or the time-out (milliseconds; -1 no limit) passed.
    bool TryAdd(T item, long long timeoutMilliseconds = LongestTimeout) {
        auto deadline = DeadlineOf(timeoutMilliseconds);
        BlockingQueueSideLock::Guard side(addLock_, deadline);
        if (!side || disposed_.load()) return false;
        if (ManualResetEvent::WaitAny({&closedSignal_, &spaceSignal_}, Remaining(deadline)) != 1) return false;
        std::lock_guard state(stateLock_);
        items_.push_back(std::move(item));
        itemSignal_.Set();
        if (static_cast<int>(items_.size()) >= capacity_) spaceSignal_.Reset();
        return true;
    }

    // The oldest item, or the fallback when the queue is closed or the time-out passed.
    T Take(long long timeoutMilliseconds = LongestTimeout, T fallback = T{}) {
        auto deadline = DeadlineOf(timeoutMilliseconds);
        BlockingQueueSideLock::Guard side(takeLock_, deadline);
        if (!side || disposed_.load()) return fallback;
        if (ManualResetEvent::WaitAny({&closedSignal_, &itemSignal_}, Remaining(deadline)) != 1) return fallback;
        std::lock_guard state(stateLock_);
        T item = std::move(items_.front());
        items_.pop_front();
        spaceSignal_.Set();
        if (items_.empty()) itemSignal_.Reset();
        return item;
    }

    // Drops every item and sets a new capacity; nothing when closed. It waits for nothing:
    // on a full queue that nobody drains, room would never come, and a producer waiting
    // inside for room gets it from here.
    void Reset(int capacity) {
        CheckedCapacity(capacity, "newCapacity");
        std::lock_guard state(stateLock_);
        if (disposed_.load() || closedSignal_.IsSet()) return;
        items_.clear();
        itemSignal_.Reset();
        spaceSignal_.Set();
        capacity_ = capacity;
    }

    int Capacity() const {
        std::lock_guard state(stateLock_);
        return capacity_;
    }

    void Close() {
        std::lock_guard guard(closeLock_);
        if (!disposed_.load()) closedSignal_.Set();
    }

    // Closes the queue and waits until every operation inside it has left.
    void Dispose() {
        if (disposed_.load()) return;
        std::lock_guard guard(closeLock_);
        if (disposed_.load()) return;
        closedSignal_.Set();
        BlockingQueueSideLock::Guard take(takeLock_, std::nullopt);
        BlockingQueueSideLock::Guard add(addLock_, std::nullopt);
        disposed_.store(true);
    }

private:
    using Clock = ManualResetEvent::Clock;

    static int CheckedCapacity(int capacity, const char* parameter) {
        if (capacity <= 0) {
            throw ArgumentOutOfRangeError(std::string(parameter) + ": the capacity must be at least 1.");
        }
        return capacity;
    }
    static std::optional<Clock::time_point> DeadlineOf(long long milliseconds) {
        if (milliseconds < 0) return std::nullopt;
        return Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    static ManualResetEvent::Timeout Remaining(const std::optional<Clock::time_point>& deadline) {
        if (!deadline) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        return left.count() > 0 ? left : std::chrono::milliseconds(0);
    }
    std::deque<T> items_;
    BlockingQueueSideLock addLock_;
    BlockingQueueSideLock takeLock_;
    std::mutex closeLock_;
    ManualResetEvent itemSignal_;
    ManualResetEvent spaceSignal_{true};
    ManualResetEvent closedSignal_;
    std::atomic<bool> disposed_{false};
    int capacity_;
    mutable std::mutex stateLock_;
};

// The one-slot form.
template <class T>
class SingleItemQueue : public BlockingQueue<T> {
public:
    SingleItemQueue() : BlockingQueue<T>(1) {}
};

}  // namespace launchercore
