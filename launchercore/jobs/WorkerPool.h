#pragma once
// A job queue served by a fixed set of pool workers. Each worker has a private queue: it runs
// its own jobs first, otherwise moves one job at a time from the pool into it, and sleeps on the
// pool's work signal when there is nothing to do. A pool runs until it is disposed (its workers
// keep it alive until then).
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
    // Moves one pending job into the queue.
    void MoveOneTo(JobQueue& queue);

    const std::string& Name() const { return name_; }
    std::vector<std::shared_ptr<PoolWorker>> Workers() const;
    int ExtraWorkerBudget() const { return extraWorkerBudget_.load(); }
    int Priority() const { return priority_.load(); }
    void SetPriority(int priority);

    // Logical processors of the machine.
    static int ProcessorCount();

private:
    explicit WorkerPool(std::string name);
    bool AllWorkersBusy() const;

    std::string name_;
    std::atomic<int> extraWorkerBudget_{0};
    std::atomic<int> priority_{WorkerThread::DefaultPriority};
    mutable std::mutex workerLock_;
    std::vector<std::shared_ptr<PoolWorker>> workers_;  // under workerLock_
};

}  // namespace launchercore
