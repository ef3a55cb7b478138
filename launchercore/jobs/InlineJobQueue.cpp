/*
 * Passes each job straight to Job::ExecuteInline and stores none; once the queue is disposed, jobs
 * go to Refuse instead.
 */
#include "launchercore/jobs/InlineJobQueue.h"

namespace launchercore {

std::shared_ptr<InlineJobQueue> InlineJobQueue::Instance() {
    static const std::shared_ptr<InlineJobQueue> instance(new InlineJobQueue());
    return instance;
}

void InlineJobQueue::Enqueue(std::shared_ptr<Job> job) {
    if (IsDisposed()) {
        Refuse(job);
        return;
    }
    Job::ExecuteInline(job);
}

}  // namespace launchercore
