#include "launchercore/jobs/ThreadingHost.h"

namespace launchercore {

std::shared_ptr<ThreadJobQueue> ThreadingHost::MainQueue() { return ThreadJobQueue::Default(); }

std::shared_ptr<WorkerPool> ThreadingHost::Pool() {
    if (auto pool = WorkerPool::TryMain()) return pool;
    return WorkerPool::Create("JobPool");
}

}  // namespace launchercore
