#include "launchercore/jobs/ThreadingHost.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

std::mutex creationLock;
std::weak_ptr<ThreadingHost> instance;  // under creationLock

constexpr auto workerStopWait = std::chrono::milliseconds(1000);

std::shared_ptr<ThreadingHost> Alive(const std::shared_ptr<ThreadingHost>& host) {
    return host && !host->IsDestroyed() ? host : nullptr;
}

}  // namespace

std::shared_ptr<ThreadingHost> ThreadingHost::Instance() {
    std::lock_guard guard(creationLock);
    if (auto host = Alive(instance.lock())) return host;
    // Finding and creating scene objects, and binding the main-thread queue, belong to the main
    // thread; a worker must never become the owner of the main-thread queue.
    if (!engine::Scene::IsMainThread()) {
        throw InvalidOperationError("The threading host must first be used on the main thread.");
    }
    std::shared_ptr<ThreadingHost> host;
    if (auto found = engine::Scene::FindFirstObjectByType<ThreadingHost>()) {
        host = std::static_pointer_cast<ThreadingHost>(found->shared_from_this());
    } else {
        auto created = engine::GameObject::CreateHidden<ThreadingHost>("ThreadingHost");
        host = std::static_pointer_cast<ThreadingHost>(created->shared_from_this());
    }
    // A host found in the scene gets its queues too.
    host->InitQueues();
    instance = host;
    return host;
}

void ThreadingHost::EnsureHost() { Instance(); }

std::shared_ptr<ThreadJobQueue> ThreadingHost::MainQueue() {
    auto host = Instance();
    std::lock_guard guard(host->queuesLock_);
    return host->mainQueue_;
}

std::shared_ptr<WorkerPool> ThreadingHost::Pool() {
    auto host = Instance();
    std::lock_guard guard(host->queuesLock_);
    return host->pool_;
}

void ThreadingHost::InitQueues() {
    std::lock_guard guard(queuesLock_);
    if (!mainQueue_) {
        mainQueue_ = ThreadJobQueue::TryDefault();
        if (!mainQueue_) {
            if (!engine::Scene::IsMainThread()) {
                throw InvalidOperationError("The main-thread queue can only be created on the main thread.");
            }
            mainQueue_ = ThreadJobQueue::Create();
        }
    }
    if (!pool_) {
        pool_ = WorkerPool::TryMain();
        if (!pool_) pool_ = WorkerPool::Create("JobPool");
    }
}

std::function<void(ActionWorkerThread&)> ThreadingHost::Guarded(std::function<void(ActionWorkerThread&)> body) {
    return [body = std::move(body)](ActionWorkerThread& worker) {
        try {
            body(worker);
        } catch (...) {
            engine::Debug::LogError("Worker thread body failed: " + CurrentFailureText());
        }
    };
}

void ThreadingHost::Register(const std::shared_ptr<WorkerThread>& worker) {
    std::lock_guard guard(workerListLock_);
    if (std::find(workers_.begin(), workers_.end(), worker) == workers_.end()) workers_.push_back(worker);
}

std::vector<std::shared_ptr<WorkerThread>> ThreadingHost::Workers() const {
    std::lock_guard guard(workerListLock_);
    return workers_;
}

void ThreadingHost::Update() {
    std::shared_ptr<ThreadJobQueue> queue;
    {
        std::lock_guard guard(queuesLock_);
        queue = mainQueue_;
    }
    if (queue) queue->Poll();

    // Workers whose thread has ended (or never started) are disposed outside the list lock.
    std::vector<std::shared_ptr<WorkerThread>> ended;
    {
        std::lock_guard guard(workerListLock_);
        for (const auto& worker : workers_) {
            if (!worker->IsAlive()) ended.push_back(worker);
        }
    }
    if (ended.empty()) return;
    for (const auto& worker : ended) worker->Dispose();
    std::lock_guard guard(workerListLock_);
    std::erase_if(workers_, [&](const auto& worker) {
        return std::find(ended.begin(), ended.end(), worker) != ended.end();
    });
}

void ThreadingHost::OnDestroy() {
    std::shared_ptr<ThreadJobQueue> queue;
    std::shared_ptr<WorkerPool> pool;
    {
        // The disposed queues stay reachable through this host, so a late post from a worker
        // is refused (the job ends aborted) rather than lost.
        std::lock_guard guard(queuesLock_);
        queue = mainQueue_;
        pool = pool_;
    }
    // Every worker gets its exit request first. The main-thread queue goes next: nothing serves
    // it any more, so a worker waiting for a hop to the main thread must see that hop end now,
    // not hold up the stop below. Then all workers are waited for against one deadline.
    auto workers = Workers();
    for (const auto& worker : workers) worker->Exit();
    if (queue) queue->Dispose();
    auto deadline = ManualResetEvent::Clock::now() + workerStopWait;
    for (const auto& worker : workers) worker->StopUntil(deadline);
    if (pool) pool->Dispose();

    std::lock_guard guard(creationLock);
    if (instance.lock().get() == this) instance.reset();
}

}  // namespace launchercore
