#pragma once
// A job queue served by a fixed set of pool workers. Each worker has a private queue: it runs
// its own jobs first, otherwise takes one job at a time from the pool (running it at once when
// its own queue is empty, else queueing it there), and waits for the pool's work signal when
// there is nothing to do. A pool runs until it is disposed (its workers
// keep it alive until then).
//
// Waking: a worker that runs out of work searches (spins on the signal) for a short while if
// fewer than two others are searching, then sleeps. Only an add that turns the signal on looks
// for a worker: it wakes one sleeper, and only when no worker is searching, nor starts
// searching again within a moment, and the job is still there. While the signal stays on, older
// jobs are pending, and a worker that takes a job while more is pending and none is searching
// wakes one more; a woken worker counts as searching until it finds work. So a single post
// costs at most one wake, the workers wake one another through a burst while the adder only
// adds, and an idle pool sleeps.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launchercore/jobs/JobQueue.h"
#include "launchercore/jobs/ThreadJobQueue.h"
#include "launchercore/jobs/WorkerThread.h"

namespace launchercore {

class WorkerPool;

class PoolWorker : public WorkerThread {
public:
    static std::shared_ptr<PoolWorker> Create(std::shared_ptr<WorkerPool> pool);

    // Its own queue holds work (the queue's work signal is set).
    bool HasWork() const { return ownQueue_->HasWork(); }
    // It holds jobs or its work signal is set.
    bool IsBusy() const { return ownQueue_->HasWork() || ownQueue_->Count() > 0; }
    const std::shared_ptr<ThreadJobQueue>& OwnQueue() const { return ownQueue_; }
    WorkerPool& Pool() const { return *pool_; }

    // Stops the thread (at most one second), then disposes the own queue.
    void Dispose() override;

protected:
    Routine RunBody() override;

private:
    friend class WorkerPool;
    explicit PoolWorker(std::shared_ptr<WorkerPool> pool);

    std::shared_ptr<ThreadJobQueue> ownQueue_;
    std::shared_ptr<WorkerPool> pool_;
    ManualResetEvent wake_;  // set by the pool to wake this worker from its sleep
    std::atomic<bool> claimed_{false};  // set by the waker that took it off the sleepers' list
};

class WorkerPool : public JobQueue {
public:
    // A worker count of 0 or less means twice the logical processors. The first pool created
    // becomes the main pool.
    static std::shared_ptr<WorkerPool> Create(std::string name, int workerCount = 0, bool autoStart = true);

    // The main pool; throws InvalidOperationError when there is none.
    static std::shared_ptr<WorkerPool> Main();
    static std::shared_ptr<WorkerPool> TryMain();

    // Starts every worker whose thread is missing or has ended.
    void Start();
    // Pending jobs of the pool and of its workers' own queues.
    int Count() override;
    // Grows the pool when it may (never, with no budget), then sets the work signal.
    void Signal() override;
    void CheckAdd() override;
    // Drops the pending jobs unrun, then stops every worker against one shared deadline.
    void Dispose() override;

    void SpawnWorker();
    // Moves one pending job into the queue; false when there was none.
    bool MoveOneTo(JobQueue& queue);

    const std::string& Name() const { return name_; }
    std::vector<std::shared_ptr<PoolWorker>> Workers() const;
    int ExtraWorkerBudget() const { return extraWorkerBudget_.load(); }
    int Priority() const { return priority_.load(); }
    void SetPriority(int priority);

    // Logical processors of the machine.
    static int ProcessorCount();

private:
    friend class PoolWorker;
    explicit WorkerPool(std::string name);
    bool AllWorkersBusy() const;
    // Wakes one sleeping worker, which then counts as searching.
    void WakeOne();
    // Waits until the pool has work (true) or the worker's exit is requested (false).
    bool WaitForWork(PoolWorker& worker, bool& searching);
    // Called by a searcher that found work: it stops counting, then wakes a worker as any take
    // does (WakeIfWorkLeft).
    void StopSearching(bool& searching);
    // After a take: wakes a worker when work is still pending and none is searching.
    void WakeIfWorkLeft();
    void Taken() override { WakeIfWorkLeft(); }

    std::atomic<int> searching_{0};
    std::mutex idleLock_;
    std::vector<PoolWorker*> sleepers_;  // under idleLock_; a sleeper's thread keeps it alive
    std::atomic<int> sleeperCount_{0};
    std::atomic<int> workerCount_{0};

    std::string name_;
    std::atomic<int> extraWorkerBudget_{0};
    std::atomic<int> priority_{WorkerThread::DefaultPriority};
    mutable std::mutex workerLock_;
    std::vector<std::shared_ptr<PoolWorker>> workers_;  // under workerLock_
};

}  // namespace launchercore
