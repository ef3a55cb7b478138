#pragma once
// A worker thread that runs one action; its target queue is the creating thread's current queue.
#include <functional>
#include <memory>

#include "launchercore/jobs/WorkerThread.h"

namespace launchercore {

class ActionWorkerThread : public WorkerThread {
public:
    using Body = std::function<void(ActionWorkerThread&)>;

    // Throws InvalidOperationError when the calling thread has no current thread queue.
    static std::shared_ptr<ActionWorkerThread> Create(Body body, bool autoStart = true);

protected:
    Routine RunBody() override;

private:
    ActionWorkerThread(Body body, std::shared_ptr<JobQueue> targetQueue);
    Body body_;
};

}  // namespace launchercore
