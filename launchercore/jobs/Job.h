#pragma once
// The unit of background work. A job is handed to a queue and executed by the thread that
// serves it; it ends exactly once (ran, failed or aborted), and its waiters, its Ended handlers
// and its outcome are all tied to that end. Jobs live in std::shared_ptr.
//
// Ended handlers run without the job's lock. A job that ends, or an inline job that is added,
// while its thread is calling Ended handlers has its handlers or its run put off until those
// handlers have returned; the outermost end on the thread then runs what was put off, in order.
// So a chain of continuations of any length runs in constant stack, and everything a handler set
// off is done when the call that ended the first job returns.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "launchercore/jobs/ManualResetEvent.h"
#include "launchercore/jobs/Routine.h"

namespace launchercore {

class JobQueue;
class Job;

using JobEndedHandler = std::function<void(Job&)>;

// The type and message of the exception being handled, for log lines.
std::string CurrentFailureText();

// The empty result of jobs built from actions.
struct Unit {};

class Job : public std::enable_shared_from_this<Job> {
public:
    // Identifies a registered Ended handler for its removal.
    using HandlerId = std::uint64_t;

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    virtual ~Job();

    // Runs the job on the calling thread; called by queues only.
    void Execute();
    // Sets the abort request; a job that has not started ends at once.
    void Abort();
    // Abort, then, when the job had started, Wait.
    void AbortAndWait(std::optional<double> seconds = std::nullopt);
    // Waits for the end (without limit or at most the seconds); true when the job has ended.
    bool Wait(std::optional<double> seconds = std::nullopt);
    // Waits for a started job to end, then marks the job disposed.
    void Dispose();
    // Adds the job to the queue (none: the threading host's default pool).
    std::shared_ptr<Job> Run(const std::shared_ptr<JobQueue>& queue = nullptr);

    // Registers a handler for the end. When the job has already ended, the handler runs at once
    // on the calling thread, is not kept, and the answer is 0. One added while the end is still
    // calling handlers is called by the end, after those added before it.
    HandlerId AddEnded(JobEndedHandler handler);
    void RemoveEnded(HandlerId id);

    bool IsAbortRequested() const { return abortRequest_.IsSet(); }
    bool IsFinished() const { return finishedEvent_.IsSet(); }
    bool HasEnded() const { return endCompleted_.load() || endedEvent_.IsSet(); }
    bool Succeeded() const { return IsFinished() && !IsAbortRequested(); }
    bool Aborted() const { return IsFinished() && IsAbortRequested(); }
    bool Started() const { return started_.load(); }
    bool Disposed() const { return disposed_.load(); }

    const ManualResetEvent& AbortRequest() const { return abortRequest_; }
    const ManualResetEvent& EndedEvent() const { return endedEvent_; }
    const ManualResetEvent& FinishedEvent() const { return finishedEvent_; }

    std::string Name() const;
    void SetName(std::string name);
    int Priority() const { return priority_.load(); }
    void SetPriority(int priority) { priority_.store(priority); }
    // Every wait on an unended job lowers its priority by one.
    void LowerPriority() { priority_.fetch_sub(1); }

    // The job whose Execute runs on the calling thread, the innermost when one job executes
    // another inline; empty when none.
    static std::shared_ptr<Job> Current();

    // Steps a routine on the calling thread as this job's body.
    void RunRoutine(Routine& routine);

    // Executes the job on the calling thread for the inline queue: at once, or, when the thread
    // is calling Ended handlers, right after them. Waiting for the job then runs it at once.
    static void ExecuteInline(const std::shared_ptr<Job>& job);

    // The result as an untyped value (empty for results that cannot be copied).
    virtual std::any ResultObject() = 0;
    // The result as TOut; a mismatch throws std::bad_any_cast.
    template <class TOut>
    TOut GetResult() {
        LowerPriority();
        return std::any_cast<TOut>(ResultObject());
    }
    template <class TOut>
    TOut GetResult(double seconds) {
        LowerPriority();
        return GetResult<TOut>(seconds, TOut{});
    }
    template <class TOut>
    TOut GetResult(double seconds, TOut fallback) {
        if (!HasEnded()) Wait(seconds);
        if (!Succeeded()) return fallback;
        return std::any_cast<TOut>(ResultObject());
    }

    // Factories; defined in FuncJob.h.
    template <class F>
    static auto Create(F&& body);
    static std::shared_ptr<Job> Create(Routine routine);

protected:
    // Runs the body once; answers the routine to step, or nullptr.
    virtual Routine* RunBody() = 0;

private:
    enum class State : int { Unclaimed, Running, Ending };
    struct Deferral;  // what the calling thread put off while it was calling Ended handlers

    // Called once, by whoever claimed the job's end (Execute after the body, or Abort).
    void End();
    // Calls the Ended handlers, those added meanwhile included, then completes the end.
    void CallHandlers(Deferral& deferral);
    // Wakes the waiters and marks the end completed.
    void Complete();
    void LogFailure(const std::string& fullText) const;
    bool EndingOnThisThread() const;

    [[gnu::tls_model("initial-exec")]] static thread_local Deferral* threadDeferral_;

    mutable std::mutex syncRoot_;
    std::vector<std::pair<HandlerId, JobEndedHandler>> ended_;  // under syncRoot_
    HandlerId nextHandlerId_ = 1;                                // under syncRoot_
    bool endStarted_ = false;                                    // under syncRoot_
    bool handlersClosed_ = false;  // under syncRoot_: the end calls no more handlers
    std::atomic<std::thread::id> endingThread_{};  // claimed the end and calls the handlers
    std::atomic<std::thread::id> runningThread_{};  // runs the body right now
    std::atomic<bool> endCompleted_{false};
    std::string name_;  // under syncRoot_
    std::atomic<int> priority_{0};
    ManualResetEvent abortRequest_;
    ManualResetEvent endedEvent_;
    ManualResetEvent finishedEvent_;
    std::atomic<State> state_{State::Unclaimed};  // decides once between running and ending unrun
    std::atomic<bool> started_{false};
    std::atomic<bool> disposed_{false};
};

}  // namespace launchercore
