/*
 * Runs queued functions on a fixed set of threads. QueueWorkItem puts an item in the deque under
 * the pool's lock and wakes a thread; Serve, the loop those threads run, takes items out in the
 * order they came in and runs them outside the lock. Start wraps work and callback into one item
 * that also completes a PoolOperation, and Begin makes that handle first. The destructor sets the
 * stopping flag, after which nothing more is accepted, and the threads leave once the queue is
 * empty.
 */
#include "platform/ThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "platform/Processors.h"

namespace platform {

bool PoolOperation::IsCompleted() const {
    std::lock_guard guard(lock_);
    return completed_;
}

void PoolOperation::Wait() const {
    std::unique_lock guard(lock_);
    done_.wait(guard, [this] { return completed_; });
}

bool PoolOperation::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return done_.wait_for(guard, timeout, [this] { return completed_; });
}

void PoolOperation::MarkCompleted() {
    {
        std::lock_guard guard(lock_);
        completed_ = true;
    }
    // A waiter tests completed_ under the lock, so one that comes after this call returns at once
    // instead of missing the wake-up.
    done_.notify_all();
}

ThreadPool::ThreadPool(std::size_t threadCount) {
    if (threadCount == 0) threadCount = static_cast<std::size_t>(std::max(2, AllowedProcessorCount()));
    threads_.reserve(threadCount);
    // A thread may enter Serve before this loop ends; the lock, queue and flag are declared ahead
    // of threads_, so they already exist by then.
    for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { Serve(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    for (auto& thread : threads_) thread.join();
}

ThreadPool& ThreadPool::Shared() {
    static ThreadPool pool;
    return pool;
}

bool ThreadPool::QueueWorkItem(std::function<void()> work) {
    if (!work) return false;
    {
        std::lock_guard guard(lock_);
        if (stopping_) return false;
        queue_.push_back(std::move(work));
    }
    work_.notify_one();
    return true;
}

std::shared_ptr<PoolOperation> ThreadPool::Begin(std::function<void()> work,
                                                 std::function<void(const std::shared_ptr<PoolOperation>&)> callback,
                                                 std::any state) {
    auto operation = std::make_shared<PoolOperation>(std::move(state));
    Start(operation, std::move(work), std::move(callback));
    return operation;
}

void ThreadPool::Start(const std::shared_ptr<PoolOperation>& operation, std::function<void()> work,
                       std::function<void(const std::shared_ptr<PoolOperation>&)> callback) {
    bool queued = QueueWorkItem([operation, work = std::move(work), callback = std::move(callback)] {
        try {
            if (work) work();
        } catch (...) {
            // Completion is marked before the callback here too, so a callback that waits on the
            // handle does not block. The rethrow leaves the logging to Serve.
            operation->MarkCompleted();
            if (callback) callback(operation);
            throw;
        }
        operation->MarkCompleted();
        if (callback) callback(operation);
    });
    // The lambda is never empty, so false here can only mean that stopping_ was set.
    if (!queued) throw std::runtime_error("the thread pool no longer accepts work");
}

void ThreadPool::Serve() {
    for (;;) {
        // Declared inside the loop, so the item and what it captured are destroyed before the
        // thread waits again.
        std::function<void()> item;
        {
            std::unique_lock guard(lock_);
            work_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued has run
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // An exception that left the thread's function would end the whole process through
        // std::terminate.
        try {
            item();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "thread pool: a work item failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "thread pool: a work item failed\n");
        }
    }
}

}  // namespace platform
