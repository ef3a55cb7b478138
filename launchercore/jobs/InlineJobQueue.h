#pragma once
// A queue that executes every job at once on the thread that adds it.
#include <memory>

#include "launchercore/jobs/JobQueue.h"

namespace launchercore {

class InlineJobQueue : public JobQueue {
public:
    static std::shared_ptr<InlineJobQueue> Instance();

    // Executes the job on the calling thread; returns when it has ended.
    void Enqueue(std::shared_ptr<Job> job) override;
    void CheckAdd() override {}

private:
    InlineJobQueue() = default;
};

}  // namespace launchercore
