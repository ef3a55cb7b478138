#pragma once
// Ties the job framework to the engine's frame loop. The host is a hidden scene component,
// created on first use (which must come from the main thread). It owns the main-thread queue,
// the default worker pool and every worker started through it; each frame it runs the jobs
// posted to the main-thread queue, in posting order, and disposes workers that have ended.
// When its object is destroyed it disposes all of them, and the next use starts over.
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "engine/Component.h"
#include "launchercore/jobs/ActionWorkerThread.h"
#include "launchercore/jobs/RoutineWorkerThread.h"
#include "launchercore/jobs/ThreadJobQueue.h"
#include "launchercore/jobs/WorkerPool.h"

namespace launchercore {

class ThreadingHost : public engine::Component {
public:
    ThreadingHost() = default;

    // Finds or creates the host. Creating it is main-thread only: from another thread with no
    // host this throws InvalidOperationError.
    static std::shared_ptr<ThreadingHost> Instance();
    static void EnsureHost();
    // The main-thread queue; callable from any thread once the host exists.
    static std::shared_ptr<ThreadJobQueue> MainQueue();
    // The default worker pool.
    static std::shared_ptr<WorkerPool> Pool();

    // Starts a worker through the host. A body that returns a Routine makes a RoutineWorkerThread
    // (not wrapped); any other body (taking the worker or nothing) makes an ActionWorkerThread
    // whose failures are written to the player log. The calling thread needs a current thread
    // queue, which becomes the worker's target queue.
    template <class F>
    static auto CreateThread(F&& body, bool autoStart = true);

    // Sets up the main-thread queue and the default pool where the host lacks them.
    void InitQueues();
    // Keeps the worker until it has ended.
    void Register(const std::shared_ptr<WorkerThread>& worker);
    std::vector<std::shared_ptr<WorkerThread>> Workers() const;

protected:
    void Update() override;
    void OnDestroy() override;

private:
    static std::function<void(ActionWorkerThread&)> Guarded(std::function<void(ActionWorkerThread&)> body);

    mutable std::mutex queuesLock_;
    std::shared_ptr<ThreadJobQueue> mainQueue_;  // under queuesLock_
    std::shared_ptr<WorkerPool> pool_;           // under queuesLock_
    mutable std::mutex workerListLock_;
    std::vector<std::shared_ptr<WorkerThread>> workers_;  // under workerListLock_
};

template <class F>
auto ThreadingHost::CreateThread(F&& body, bool autoStart) {
    using Fn = std::decay_t<F>;
    constexpr bool takesRoutineWorker = std::is_invocable_v<Fn&, RoutineWorkerThread&>;
    constexpr bool returnsRoutine = [] {
        if constexpr (takesRoutineWorker) {
            return std::is_same_v<std::invoke_result_t<Fn&, RoutineWorkerThread&>, Routine>;
        } else if constexpr (std::is_invocable_v<Fn&>) {
            return std::is_same_v<std::invoke_result_t<Fn&>, Routine>;
        } else {
            return false;
        }
    }();
    auto host = Instance();
    host->InitQueues();
    if constexpr (returnsRoutine) {
        RoutineWorkerThread::Body adapted;
        if constexpr (takesRoutineWorker) {
            adapted = std::forward<F>(body);
        } else {
            adapted = [f = std::forward<F>(body)](RoutineWorkerThread&) mutable { return f(); };
        }
        auto worker = RoutineWorkerThread::Create(std::move(adapted), autoStart);
        Instance()->Register(worker);
        return worker;
    } else {
        ActionWorkerThread::Body adapted;
        if constexpr (std::is_invocable_v<Fn&, ActionWorkerThread&>) {
            adapted = std::forward<F>(body);
        } else {
            adapted = [f = std::forward<F>(body)](ActionWorkerThread&) mutable { f(); };
        }
        auto worker = ActionWorkerThread::Create(Guarded(std::move(adapted)), autoStart);
        Instance()->Register(worker);
        return worker;
    }
}

}  // namespace launchercore
