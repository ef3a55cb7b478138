#pragma once
// A small fixed-size pool of threads for short background work: fire-and-forget work items,
// and begun operations with a completion callback, a wait and the caller's state object.
#include <any>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The handle of one begun operation: completion state, a wait, and the caller's state object.
class PoolOperation {
public:
    explicit PoolOperation(std::any state) : state_(std::move(state)) {}

    bool IsCompleted() const;
    void Wait() const;
    // True when the operation completed within the time-out.
    bool WaitFor(std::chrono::milliseconds timeout) const;
    const std::any& AsyncState() const { return state_; }

private:
    friend class ThreadPool;
    void MarkCompleted();

    std::any state_;
    mutable std::mutex lock_;
    mutable std::condition_variable done_;
    bool completed_ = false;
};

class ThreadPool {
public:
    // threadCount 0: one thread per processor this process may run on, at least two.
    explicit ThreadPool(std::size_t threadCount = 0);
    // Runs the work already queued, then joins the threads.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The process-wide pool.
    static ThreadPool& Shared();

    // Queues one work item; false when the pool no longer accepts work. A work item that
    // throws has its failure written to standard error; the pool thread carries on.
    bool QueueWorkItem(std::function<void()> work);

    // Runs work on a pool thread. When it has run (also when it threw), the handle reports
    // completion and then the callback, when given, runs on that pool thread with the handle.
    // The work's own failures are the caller's business: wrap them in the work if needed.
    // Throws std::runtime_error when the pool no longer accepts work.
    std::shared_ptr<PoolOperation> Begin(std::function<void()> work,
                                         std::function<void(const std::shared_ptr<PoolOperation>&)> callback = {},
                                         std::any state = {});
    // The same for a handle the caller made first (so it can record the handle before the work
    // can possibly complete).
    void Start(const std::shared_ptr<PoolOperation>& operation, std::function<void()> work,
               std::function<void(const std::shared_ptr<PoolOperation>&)> callback = {});

    std::size_t ThreadCount() const { return threads_.size(); }

private:
    void Serve();

    std::mutex lock_;
    std::condition_variable work_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace platform
