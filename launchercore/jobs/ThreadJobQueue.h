#pragma once
// A job queue served by one thread: the thread empties it by polling, by waiting on it, or one
// job at a time. A thread has at most one current queue, and the first queue made current in
// the process becomes the default queue.
#include <functional>
#include <memory>

#include "launchercore/jobs/JobQueue.h"

namespace launchercore {

class ThreadJobQueue : public JobQueue {
public:
    // A new queue; when makeCurrent, bound to the calling thread (which must have no current
    // queue yet) and, when there is no default queue, made the default.
    static std::shared_ptr<ThreadJobQueue> Create(bool makeCurrent = true);

    // The calling thread's queue; throws InvalidOperationError when it has none.
    static std::shared_ptr<ThreadJobQueue> CurrentQueue();
    static std::shared_ptr<ThreadJobQueue> TryCurrentQueue();
    // Disposes the thread's previous queue, then binds the given one to the calling thread.
    static void SetCurrentQueue(std::shared_ptr<ThreadJobQueue> queue);
    // The job the calling thread executes through a thread queue; throws when none.
    static std::shared_ptr<Job> CurrentJob();
    static std::shared_ptr<ThreadJobQueue> Default();
    static std::shared_ptr<ThreadJobQueue> TryDefault();

    // Runs the oldest pending job; false when there was none.
    bool TryRunOne();
    // Waits until stop or the work signal is set (stop wins), then runs one job. False when
    // stopped or when the woken thread found nothing.
    bool WaitAndRunOne(const ManualResetEvent& stop);
    // Runs the jobs pending now, in order; jobs added meanwhile wait for the next call.
    void RunPending();
    // Waits until stop or the work signal is set (stop wins); then RunPending and true.
    bool WaitAndRunPending(const ManualResetEvent& stop);
    // RunPending when the work signal is set.
    void Poll();
    // Executes the job with it as the thread's current job (re-sorting afterwards in mode 2).
    void ExecuteJob(const std::shared_ptr<Job>& job);
    static void ExecuteJobStatic(const std::shared_ptr<Job>& job);

    void CheckAdd() override;
    void Dispose() override;

    // Wraps a function so that a failure aborts the calling thread's current job instead of
    // leaving the function; a function with a result then answers the default value.
    template <class R, class... Args>
    static std::function<R(Args...)> Guard(std::function<R(Args...)> function) {
        return [function = std::move(function)](Args... args) -> R {
            try {
                return function(std::forward<Args>(args)...);
            } catch (...) {
                CurrentJob()->Abort();
                if constexpr (!std::is_void_v<R>) return R{};
            }
        };
    }

protected:
    ThreadJobQueue() = default;
};

}  // namespace launchercore
