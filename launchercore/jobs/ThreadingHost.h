#pragma once
#include <memory>

#include "launchercore/jobs/ThreadJobQueue.h"
#include "launchercore/jobs/WorkerPool.h"

namespace launchercore {

class ThreadingHost {
public:
    static std::shared_ptr<ThreadJobQueue> MainQueue();
    static std::shared_ptr<WorkerPool> Pool();
};

}  // namespace launchercore
