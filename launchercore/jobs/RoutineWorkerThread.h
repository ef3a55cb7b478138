#pragma once
// A worker thread whose body yields a routine, stepped on the thread; its target queue is the
// creating thread's current queue.
#include <functional>
#include <memory>

#include "launchercore/jobs/WorkerThread.h"

namespace launchercore {

class RoutineWorkerThread : public WorkerThread {
public:
    using Body = std::function<Routine(RoutineWorkerThread&)>;

    // Throws InvalidOperationError when the calling thread has no current thread queue.
    static std::shared_ptr<RoutineWorkerThread> Create(Body body, bool autoStart = true);

protected:
    Routine RunBody() override;

private:
    RoutineWorkerThread(Body body, std::shared_ptr<JobQueue> targetQueue);
    Body body_;
};

}  // namespace launchercore
