/*
 * Tracks which job queue each thread serves and which job it is executing, plus one process-wide
 * default queue. The serving thread takes jobs singly or as a batch and runs them through
 * ExecuteJob. Queue references here are weak, so binding a queue does not keep it alive.
 */
#include "launchercore/jobs/ThreadJobQueue.h"

#include <mutex>

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

thread_local std::weak_ptr<ThreadJobQueue> currentQueue;
// A plain pointer: the queue that executes the job holds it meanwhile, so setting it costs no
// reference count.
[[gnu::tls_model("initial-exec")]] thread_local Job* currentThreadJob = nullptr;

std::mutex defaultLock;
std::weak_ptr<ThreadJobQueue> defaultQueue;  // under defaultLock

void BindToThread(const std::shared_ptr<ThreadJobQueue>& queue) {
    currentQueue = queue;
    std::lock_guard guard(defaultLock);
    // Only a missing or expired default is replaced; a second queue bound while the first lives
    // leaves it alone.
    if (!defaultQueue.lock()) defaultQueue = queue;
}

}  // namespace

std::shared_ptr<ThreadJobQueue> ThreadJobQueue::Create(bool makeCurrent) {
    if (makeCurrent && currentQueue.lock()) {
        throw InvalidOperationError("This thread already has a current job queue.");
    }
    std::shared_ptr<ThreadJobQueue> queue(new ThreadJobQueue());
    if (makeCurrent) BindToThread(queue);
    return queue;
}

std::shared_ptr<ThreadJobQueue> ThreadJobQueue::TryCurrentQueue() { return currentQueue.lock(); }

std::shared_ptr<ThreadJobQueue> ThreadJobQueue::CurrentQueue() {
    auto queue = currentQueue.lock();
    if (!queue) throw InvalidOperationError("This thread has no current job queue.");
    return queue;
}

void ThreadJobQueue::SetCurrentQueue(std::shared_ptr<ThreadJobQueue> queue) {
    // Rebinding the queue that is already current must not dispose it.
    if (auto previous = currentQueue.lock(); previous && previous != queue) previous->Dispose();
    currentQueue = queue;
}

std::shared_ptr<Job> ThreadJobQueue::CurrentJob() {
    if (!currentThreadJob) throw InvalidOperationError("This thread is executing no job.");
    return currentThreadJob->shared_from_this();
}

std::shared_ptr<ThreadJobQueue> ThreadJobQueue::TryDefault() {
    std::lock_guard guard(defaultLock);
    return defaultQueue.lock();
}

std::shared_ptr<ThreadJobQueue> ThreadJobQueue::Default() {
    auto queue = TryDefault();
    if (!queue) throw InvalidOperationError("There is no default job queue.");
    return queue;
}

void ThreadJobQueue::ExecuteJobStatic(const std::shared_ptr<Job>& job) {
    // Saved for nesting: if job A serves the queue and runs job B, CurrentJob answers B inside and
    // A again afterwards.
    Job* saved = std::exchange(currentThreadJob, job.get());
    job->Execute();
    currentThreadJob = saved;
}

void ThreadJobQueue::ExecuteJob(const std::shared_ptr<Job>& job) {
    ExecuteJobStatic(job);
    if (SortMode() == 2) {
        // Locked only after the job has run, so a long job does not hold the lock.
        std::lock_guard guard(syncRoot_);
        Resort();
    }
}

bool ThreadJobQueue::TryRunOne() {
    // The take resets the signal when it empties the queue; an add meanwhile sets it again.
    auto job = TakeOne();
    if (!job) return false;
    ExecuteJob(job);
    return true;
}

bool ThreadJobQueue::WaitAndRunOne(const ManualResetEvent& stop) {
    // Stop is listed first, so when both are set WaitAny answers 0 and the pending job stays
    // queued.
    if (ManualResetEvent::WaitAny({&stop, &WorkSignal()}) == 0) return false;
    return TryRunOne();
}

void ThreadJobQueue::RunPending() {
    // The batch leaves the queue before its first job runs, so a job that adds work cannot prolong
    // this loop.
    for (auto& job : TakeAll()) ExecuteJob(job);
    ResetSignalIfEmpty();
}

bool ThreadJobQueue::WaitAndRunPending(const ManualResetEvent& stop) {
    if (ManualResetEvent::WaitAny({&stop, &WorkSignal()}) == 0) return false;
    RunPending();
    return true;
}

void ThreadJobQueue::Poll() {
    if (HasWork()) RunPending();
}

void ThreadJobQueue::CheckAdd() {
    // The serving thread would block forever if it waited for a job on its own queue.
    if (RefuseOwnThread() && currentQueue.lock().get() == this) {
        throw InvalidOperationError("A thread may not add jobs to its own job queue.");
    }
}

void ThreadJobQueue::Dispose() {
    if (!DisposeJobs()) return;
    // The binding is thread-local, so only the calling thread's can be cleared here.
    if (currentQueue.lock().get() == this) currentQueue.reset();
    std::lock_guard guard(defaultLock);
    if (defaultQueue.lock().get() == this) defaultQueue.reset();
}

}  // namespace launchercore
