#pragma once
// A named thread with an exit request and a target queue (normally the queue of the thread that
// created it). Its body runs on the thread; a body that returns a routine is stepped there and
// can hop to the target queue and back. Ending is cooperative: Stop and Dispose wait a bounded
// time and then leave a thread that did not end running detached (it keeps the worker alive,
// so it never touches freed memory). Workers live in std::shared_ptr.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "launchercore/foundation/Errors.h"
#include "launchercore/jobs/JobQueue.h"
#include "launchercore/jobs/ManualResetEvent.h"
#include "launchercore/jobs/Routine.h"

namespace launchercore {

class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
public:
    // Priorities: 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 highest.
    static constexpr int DefaultPriority = 1;

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    virtual ~WorkerThread();

    // Starts a new thread; a running one is asked to exit and joined first.
    void Start();
    void Exit();
    // Exit, then wait without limit for the thread (from the thread itself: only Exit).
    void ExitAndJoin();
    // Exit, then wait at most the seconds; a thread still alive is abandoned (logged, detached).
    void Stop(double seconds);
    // Stop with one second.
    virtual void Dispose();
    // Waits for the thread until the deadline after an exit request; abandons it when still alive.
    // Lets a pool stop all its workers against one deadline.
    void StopUntil(ManualResetEvent::Clock::time_point deadline);

    bool IsAlive() const;
    bool IsExitRequested() const { return exitEvent_.IsSet(); }
    // True once a Stop or Dispose had to leave the thread running.
    bool IsAbortRequested() const { return abortRequested_.load(); }
    // Whether a thread was ever started.
    bool HasThread() const;
    const ManualResetEvent& ExitEvent() const { return exitEvent_; }
    const std::string& Name() const { return name_; }
    const std::shared_ptr<JobQueue>& TargetQueue() const { return targetQueue_; }
    int Priority() const { return priority_.load(); }
    void SetPriority(int priority);

    // The worker whose thread is the calling thread; empty on other threads.
    static std::shared_ptr<WorkerThread> Current();

    // Runs a body (an action or a typed function) on the target queue; answers its job.
    template <class F>
    auto Dispatch(F&& body) {
        return RequireTarget()->Run(std::forward<F>(body));
    }
    std::shared_ptr<Job> Dispatch(std::shared_ptr<Job> job) { return RequireTarget()->Add(std::move(job)); }
    // Dispatch, then wait (without limit or at most the seconds). A typed body answers its
    // result, or the default value when the job had not finished in time.
    template <class F>
    auto DispatchAndWait(F&& body, std::optional<double> seconds = std::nullopt) {
        auto job = Dispatch(std::forward<F>(body));
        job->Wait(seconds);
        using T = std::remove_cvref_t<decltype(job->Result())>;
        if constexpr (!std::is_same_v<T, Unit>) return job->IsFinished() ? job->Result() : T{};
    }
    void DispatchAndWait(std::shared_ptr<Job> job, std::optional<double> seconds = std::nullopt) {
        Dispatch(job)->Wait(seconds);
    }

    // Steps a routine: ToTargetQueue continues it on the target queue while this thread waits,
    // ToWorker brings it back; an exit request stops it after the current step.
    void RunRoutine(Routine& routine);

protected:
    WorkerThread(std::string name, std::shared_ptr<JobQueue> targetQueue);
    // Runs the body on the worker's thread; answers a routine to step, or an empty one.
    virtual Routine RunBody() = 0;

private:
    struct Run;
    void ThreadMain(Run& run);
    std::shared_ptr<Run> CurrentRun() const;
    const std::shared_ptr<JobQueue>& RequireTarget() const;
    void Join(Run& run, std::optional<ManualResetEvent::Clock::time_point> deadline);

    std::shared_ptr<JobQueue> targetQueue_;
    std::string name_;
    std::atomic<int> priority_{DefaultPriority};
    ManualResetEvent exitEvent_;
    std::atomic<bool> abortRequested_{false};
    mutable std::mutex runLock_;
    std::shared_ptr<Run> run_;  // under runLock_; replaced by each start
    std::mutex startLock_;      // one start at a time
};

}  // namespace launchercore
