#include "launchercore/jobs/WorkerPool.h"

#include "engine/SystemInfo.h"
#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

std::mutex mainLock;
std::weak_ptr<WorkerPool> mainPool;  // under mainLock

constexpr auto disposeWait = std::chrono::milliseconds(1000);

}  // namespace

PoolWorker::PoolWorker(std::shared_ptr<WorkerPool> pool)
    : WorkerThread(pool->Name(), ThreadJobQueue::TryCurrentQueue()),
      ownQueue_(ThreadJobQueue::Create(false)),
      pool_(std::move(pool)) {}

std::shared_ptr<PoolWorker> PoolWorker::Create(std::shared_ptr<WorkerPool> pool) {
    return std::shared_ptr<PoolWorker>(new PoolWorker(std::move(pool)));
}

Routine PoolWorker::RunBody() {
    ThreadJobQueue& own = *ownQueue_;
    WorkerPool& pool = *pool_;
    while (!IsExitRequested()) {
        if (own.TryRunOne()) continue;
        pool.MoveOneTo(own);
        if (own.Count() > 0) continue;
        // The exit request wins when both are set. The pool's signal tells of the pool's own
        // pending jobs only: a job in another worker's own queue is that worker's to run.
        if (ManualResetEvent::WaitAny({&ExitEvent(), &pool.WorkSignal()}) == 0) break;
        pool.MoveOneTo(own);
    }
    return {};
}

void PoolWorker::Dispose() {
    WorkerThread::Dispose();
    ownQueue_->Dispose();
}

WorkerPool::WorkerPool(std::string name) : name_(std::move(name)) {}

int WorkerPool::ProcessorCount() { return engine::SystemInfo::ProcessorCount(); }

std::shared_ptr<WorkerPool> WorkerPool::Create(std::string name, int workerCount, bool autoStart) {
    std::shared_ptr<WorkerPool> pool(new WorkerPool(std::move(name)));
    if (workerCount <= 0) workerCount = 2 * ProcessorCount();
    {
        std::lock_guard guard(pool->workerLock_);
        for (int i = 0; i < workerCount; ++i) pool->workers_.push_back(PoolWorker::Create(pool));
    }
    {
        std::lock_guard guard(mainLock);
        if (!mainPool.lock()) mainPool = pool;
    }
    if (autoStart) pool->Start();
    return pool;
}

std::shared_ptr<WorkerPool> WorkerPool::TryMain() {
    std::lock_guard guard(mainLock);
    return mainPool.lock();
}

std::shared_ptr<WorkerPool> WorkerPool::Main() {
    auto pool = TryMain();
    if (!pool) throw InvalidOperationError("There is no main worker pool.");
    return pool;
}

void WorkerPool::Start() {
    std::lock_guard guard(workerLock_);
    for (auto& worker : workers_) {
        if (!worker->IsAlive()) worker->Start();
    }
}

std::vector<std::shared_ptr<PoolWorker>> WorkerPool::Workers() const {
    std::lock_guard guard(workerLock_);
    return workers_;
}

int WorkerPool::Count() {
    std::lock_guard guard(syncRoot_);
    int count = static_cast<int>(pending_.size());
    std::lock_guard workers(workerLock_);
    for (auto& worker : workers_) count += worker->ownQueue_->Count();
    return count;
}

bool WorkerPool::AllWorkersBusy() const {
    std::lock_guard guard(workerLock_);
    for (auto& worker : workers_) {
        if (!worker->IsBusy()) return false;
    }
    return true;
}

void WorkerPool::Signal() {
    if (extraWorkerBudget_.load() > 0) {
        bool crowded;
        {
            std::lock_guard guard(syncRoot_);
            crowded = pending_.size() > Workers().size();
        }
        if (crowded || AllWorkersBusy()) {
            int budget = extraWorkerBudget_.load();
            while (budget > 0 && !extraWorkerBudget_.compare_exchange_weak(budget, budget - 1)) {
            }
            if (budget > 0) SpawnWorker();
        }
    }
    JobQueue::Signal();
}

void WorkerPool::SpawnWorker() {
    auto worker = PoolWorker::Create(std::static_pointer_cast<WorkerPool>(shared_from_this()));
    worker->SetPriority(priority_.load());
    std::lock_guard guard(workerLock_);
    workers_.push_back(worker);
    worker->Start();
}

void WorkerPool::CheckAdd() {
    if (extraWorkerBudget_.load() > 0 || !RefuseOwnThread()) return;
    auto worker = std::dynamic_pointer_cast<PoolWorker>(WorkerThread::Current());
    if (worker && &worker->Pool() == this) {
        throw InvalidOperationError("A pool worker may not add jobs to its own pool.");
    }
}

void WorkerPool::MoveOneTo(JobQueue& queue) {
    JobList taken = TakeBatch(1);
    if (!taken.empty()) queue.EnqueueRange(taken);
}

void WorkerPool::SetPriority(int priority) {
    priority_.store(priority);
    std::lock_guard guard(workerLock_);
    for (auto& worker : workers_) worker->SetPriority(priority);
}

void WorkerPool::Dispose() {
    if (!DisposeJobs()) return;
    std::vector<std::shared_ptr<PoolWorker>> workers;
    {
        std::lock_guard guard(workerLock_);
        workers.swap(workers_);
    }
    // Outside the worker lock, and against one deadline for all workers.
    for (auto& worker : workers) worker->Exit();
    auto deadline = ManualResetEvent::Clock::now() + disposeWait;
    for (auto& worker : workers) {
        worker->StopUntil(deadline);
        worker->ownQueue_->Dispose();
    }
    std::lock_guard guard(mainLock);
    if (mainPool.lock().get() == this) mainPool.reset();
}

}  // namespace launchercore
