#pragma once
// A queue that executes every job on the thread that adds it: at once, or, when that thread is
// calling a job's Ended handlers, right after them (so continuations do not nest).
#include <memory>

#include "launchercore/jobs/JobQueue.h"

namespace launchercore {

class InlineJobQueue : public JobQueue {
public:
    static std::shared_ptr<InlineJobQueue> Instance();

    // Executes the job on the calling thread; returns when it has ended, unless called from an
    // Ended handler (see above).
    void Enqueue(std::shared_ptr<Job> job) override;
    void CheckAdd() override {}

private:
    InlineJobQueue() = default;
};

}  // namespace launchercore
