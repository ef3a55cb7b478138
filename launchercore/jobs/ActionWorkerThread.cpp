/*
 * Runs a caller's function as the whole body of a worker thread, handing it the worker itself.
 */
#include "launchercore/jobs/ActionWorkerThread.h"

#include "launchercore/jobs/ThreadJobQueue.h"

namespace launchercore {

ActionWorkerThread::ActionWorkerThread(Body body, std::shared_ptr<JobQueue> targetQueue)
    : WorkerThread("ActionWorker", std::move(targetQueue)), body_(std::move(body)) {}

std::shared_ptr<ActionWorkerThread> ActionWorkerThread::Create(Body body, bool autoStart) {
    // The constructor is private, so make_shared could not reach it. CurrentQueue is evaluated on
    // the creating thread, before the worker starts.
    std::shared_ptr<ActionWorkerThread> worker(
        new ActionWorkerThread(std::move(body), ThreadJobQueue::CurrentQueue()));
    if (autoStart) worker->Start();
    return worker;
}

Routine ActionWorkerThread::RunBody() {
    body_(*this);
    return {};
}

}  // namespace launchercore
