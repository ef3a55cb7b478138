#include "launchercore/jobs/WorkerPool.h"

#include <algorithm>

#include "engine/SystemInfo.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/jobs/JobStorage.h"

namespace launchercore {
namespace {

std::mutex mainLock;
std::weak_ptr<WorkerPool> mainPool;  // under mainLock

constexpr auto disposeWait = std::chrono::milliseconds(1000);
// At most this many workers spin for work at a time, each for about this long before it sleeps:
// longer than a wake through the kernel takes, short enough to cost an idle pool nothing.
constexpr int maxSearchers = 2;
constexpr auto searchTime = std::chrono::microseconds(50);
// Before an add wakes a sleeper it looks this many pauses (well under a microsecond) for a
// searcher to come back: in a burst of adds, searchers are often busy with a short job for a
// moment, and waking a sleeper instead costs the adder a system call (several microseconds on a
// virtual machine) and then a worker that finds nothing and sleeps again.
constexpr int wakeDelayPauses = 32;
// Bursts of adds go to a pool, and the workers it wakes take a while to come: a ring that holds
// such a backlog keeps adds and takes off the overflow list's lock.
constexpr std::size_t poolRingCapacity = 4096;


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
    bool searching = false;
    while (!IsExitRequested()) {
        if (own.TryRunOne()) continue;
        // The pool's signal tells of the pool's own pending jobs only: a job in another
        // worker's own queue is that worker's to run.
        if (std::shared_ptr<Job> job = pool.TakeOne()) {
            if (searching) {
                pool.StopSearching(searching);
            } else {
                pool.WakeIfWorkLeft();
            }
            // A job moved into an empty own queue would be the next to run anyway: it runs at
            // once, without the trip through that queue. Work added to the own queue meanwhile
            // stays ahead of it.
            if (own.HasWork()) {
                own.Enqueue(std::move(job));
            } else {
                own.ExecuteJob(job);
            }
            continue;
        }
        if (!pool.WaitForWork(*this, searching)) break;
    }
    if (searching) pool.StopSearching(searching);
    return {};
}

void PoolWorker::Dispose() {
    WorkerThread::Dispose();
    ownQueue_->Dispose();
}

WorkerPool::WorkerPool(std::string name) : JobQueue(poolRingCapacity), name_(std::move(name)) {}

int WorkerPool::ProcessorCount() { return engine::SystemInfo::ProcessorCount(); }

std::shared_ptr<WorkerPool> WorkerPool::Create(std::string name, int workerCount, bool autoStart) {
    std::shared_ptr<WorkerPool> pool(new WorkerPool(std::move(name)));
    if (workerCount <= 0) workerCount = 2 * ProcessorCount();
    {
        std::lock_guard guard(pool->workerLock_);
        for (int i = 0; i < workerCount; ++i) pool->workers_.push_back(PoolWorker::Create(pool));
        pool->workerCount_.store(workerCount);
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
    int count = static_cast<int>(PendingCount());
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

void WorkerPool::WakeOne() {
    if (sleeperCount_.load() == 0) return;
    std::lock_guard guard(idleLock_);
    if (sleepers_.empty()) return;
    PoolWorker* worker = sleepers_.back();
    sleepers_.pop_back();
    sleeperCount_.fetch_sub(1);
    searching_.fetch_add(1);
    // Under the lock, and the claim last: a worker leaves its sleep without the lock only once
    // it sees the claim, so it cannot end before this is done with it.
    worker->wake_.Set();
    worker->claimed_.store(true);
}

void WorkerPool::WakeIfWorkLeft() {
    if (HasWork() && searching_.load() == 0) WakeOne();
}

void WorkerPool::StopSearching(bool& searching) {
    searching = false;
    searching_.fetch_sub(1);
    WakeIfWorkLeft();
}

bool WorkerPool::WaitForWork(PoolWorker& worker, bool& searching) {
    const ManualResetEvent& exit = worker.ExitEvent();
    if (!searching) {
        int now = searching_.load();
        while (now < maxSearchers && !searching_.compare_exchange_weak(now, now + 1)) {
        }
        searching = now < maxSearchers;
    }
    if (searching) {
        auto until = ManualResetEvent::Clock::now() + searchTime;
        for (unsigned spin = 1;; ++spin) {
            if (exit.IsSet()) return false;
            if (HasWork()) return true;
            // After a short pause loop the searcher yields: on a busy machine the producer it
            // waits for may need this processor; on an idle one yielding returns at once.
            if (spin < 64) {
                CpuRelax();
            } else {
                std::this_thread::yield();
            }
            if (spin % 16 == 0 && ManualResetEvent::Clock::now() > until) break;
        }
        // Either an add saw this searcher, or this sees the add.
        searching = false;
        searching_.fetch_sub(1);
        if (HasWork()) {
            searching_.fetch_add(1);
            searching = true;
            return true;
        }
    }
    // Blocks freed here for other threads go back before this one sleeps.
    JobStorage::ReturnFreed();
    worker.wake_.Reset();
    {
        std::lock_guard guard(idleLock_);
        sleepers_.push_back(&worker);
        sleeperCount_.fetch_add(1);
    }
    // Either an add finds this sleeper, or this sees the add.
    if (!HasWork()) ManualResetEvent::WaitAny({&exit, &worker.wake_});
    if (worker.claimed_.exchange(false)) {
        searching = true;  // the waker took this worker off the list and counted it as searching
        return !exit.IsSet();
    }
    // Not claimed yet: a waker may be at it, so the list is looked at under its lock.
    {
        std::lock_guard guard(idleLock_);
        auto self = std::find(sleepers_.begin(), sleepers_.end(), &worker);
        if (self != sleepers_.end()) {
            sleepers_.erase(self);
            sleeperCount_.fetch_sub(1);
        } else {
            searching = true;  // claimed by a waker since the look above
            worker.claimed_.store(false);
        }
    }
    return !exit.IsSet();
}

void WorkerPool::Signal() {
    if (extraWorkerBudget_.load() > 0) {
        bool crowded;
        {
            std::lock_guard guard(syncRoot_);
            crowded = PendingCount() > Workers().size();
        }
        if (crowded || AllWorkersBusy()) {
            int budget = extraWorkerBudget_.load();
            while (budget > 0 && !extraWorkerBudget_.compare_exchange_weak(budget, budget - 1)) {
            }
            if (budget > 0) SpawnWorker();
        }
    }
    // Only the add that turns the signal on looks for a worker. While it stays on, jobs wait
    // ahead of this one, and every take that leaves work behind with no worker searching wakes
    // one: so in a burst the workers wake one another, and the adder pays for no wake.
    if (!RaiseSignal() || searching_.load() != 0) return;
    // A searcher seen here, or a taker that emptied the queue, makes the wake needless: a
    // searcher that gives up looks at the signal once more after it stops counting. With every
    // worker asleep, no searcher can come.
    int pauses = sleeperCount_.load() == workerCount_.load() ? 0 : wakeDelayPauses;
    for (int pause = 0; pause < pauses; ++pause) {
        CpuRelax();
        if (searching_.load() != 0 || !HasWork()) return;
    }
    WakeOne();
}

void WorkerPool::SpawnWorker() {
    auto worker = PoolWorker::Create(std::static_pointer_cast<WorkerPool>(shared_from_this()));
    worker->SetPriority(priority_.load());
    std::lock_guard guard(workerLock_);
    workers_.push_back(worker);
    workerCount_.fetch_add(1);
    worker->Start();
}

void WorkerPool::CheckAdd() {
    if (extraWorkerBudget_.load() > 0 || !RefuseOwnThread()) return;
    auto worker = std::dynamic_pointer_cast<PoolWorker>(WorkerThread::Current());
    if (worker && &worker->Pool() == this) {
        throw InvalidOperationError("A pool worker may not add jobs to its own pool.");
    }
}

bool WorkerPool::MoveOneTo(JobQueue& queue) {
    std::shared_ptr<Job> job = TakeOne();
    if (!job) return false;
    WakeIfWorkLeft();
    queue.Enqueue(std::move(job));
    return true;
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
