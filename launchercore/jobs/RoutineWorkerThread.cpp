/*
 * Turns a body that yields a routine into a worker thread, handing the body the worker itself when
 * the routine is requested.
 */
#include "launchercore/jobs/RoutineWorkerThread.h"

#include "launchercore/jobs/ThreadJobQueue.h"

namespace launchercore {

RoutineWorkerThread::RoutineWorkerThread(Body body, std::shared_ptr<JobQueue> targetQueue)
    : WorkerThread("RoutineWorker", std::move(targetQueue)), body_(std::move(body)) {}

std::shared_ptr<RoutineWorkerThread> RoutineWorkerThread::Create(Body body, bool autoStart) {
    // CurrentQueue throws when the caller has none, so no worker is started.
    std::shared_ptr<RoutineWorkerThread> worker(
        new RoutineWorkerThread(std::move(body), ThreadJobQueue::CurrentQueue()));
    if (autoStart) worker->Start();
    return worker;
}

Routine RoutineWorkerThread::RunBody() { return body_(*this); }

}  // namespace launchercore
