#include "launchercore/jobs/Job.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>

#include "engine/Debug.h"
#include "launchercore/jobs/JobQueue.h"
#include "launchercore/jobs/ThreadingHost.h"
#include "launchercore/jobs/WorkerThread.h"

namespace launchercore {
namespace {

[[gnu::tls_model("initial-exec")]] thread_local Job* currentJob = nullptr;

using HandlerList = std::vector<std::pair<Job::HandlerId, JobEndedHandler>>;
// The handlers of jobs freed while the thread is in ~Job, still to be freed by that ~Job.
[[gnu::tls_model("initial-exec")]] thread_local std::vector<HandlerList>* handlersToFree = nullptr;

std::string CurrentExceptionType() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown";
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string text = status == 0 && readable ? readable : type->name();
    std::free(readable);
    return text;
}

}  // namespace

// The full text of the exception being handled: its type and message.
std::string CurrentFailureText() {
    std::string text = CurrentExceptionType();
    try {
        throw;
    } catch (const std::exception& e) {
        text += ": ";
        text += e.what();
    } catch (...) {
    }
    return text;
}

// What a thread put off while it was calling Ended handlers, oldest first: ends whose handlers
// are still to be called, and inline jobs still to be executed. It lives in the frame of the
// outermost end on the thread, which works through it once its own handlers have returned.
struct Job::Deferral {
    struct Step {
        std::shared_ptr<Job> job;
        bool execute;  // execute the job; otherwise call its Ended handlers
    };
    std::deque<Step> steps;
    bool callingHandlers = false;

    void Run(const Step& step) {
        bool saved = std::exchange(callingHandlers, false);
        if (step.execute) {
            step.job->Execute();
        } else {
            step.job->CallHandlers(*this);
        }
        callingHandlers = saved;
    }
    void RunAll() {
        while (!steps.empty()) {
            Step step = std::move(steps.front());
            steps.pop_front();
            Run(step);
        }
    }
    // A thread that waits for a job it put off runs what it put off for it now, in order: its
    // run and its end (a job added and then aborted has both), or the wait would never end.
    void RunNow(const Job& job) {
        for (;;) {
            auto found = std::find_if(steps.begin(), steps.end(), [&job](const Step& s) { return s.job.get() == &job; });
            if (found == steps.end()) return;
            Step step = std::move(*found);
            steps.erase(found);
            Run(step);
        }
    }
};

thread_local Job::Deferral* Job::threadDeferral_ = nullptr;

// A handler may hold the only reference to another job, as a ContinueWith link that never ran
// holds the next link: freeing it inside this destructor would free that job inside this one, and
// a long chain would overflow the stack. So the outermost job freed on the thread frees the
// handlers of the jobs freed meanwhile one after the other.
Job::~Job() {
    if (ended_.empty()) return;
    if (handlersToFree) {
        handlersToFree->push_back(std::move(ended_));
        return;
    }
    std::vector<HandlerList> pending;
    handlersToFree = &pending;
    pending.push_back(std::move(ended_));
    while (!pending.empty()) {
        HandlerList handlers = std::move(pending.back());
        pending.pop_back();
        handlers.clear();  // the jobs this frees add their handlers to pending
    }
    handlersToFree = nullptr;
}

std::shared_ptr<Job> Job::Current() { return currentJob ? currentJob->shared_from_this() : nullptr; }

void Job::Execute() {
    // One transition decides between running and an abort that already ended the job, so a
    // body never starts after its job ended.
    State expected = State::Unclaimed;
    if (!state_.compare_exchange_strong(expected, State::Running)) return;
    // A job executed inline inside another job's body or handler leaves that job current again.
    Job* outer = std::exchange(currentJob, this);
    started_.store(true, std::memory_order_release);
    if (!abortRequest_.IsSet()) {
        // Only compared with the reading thread's own id: the thread reads its own store.
        runningThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        // A body runs as it would at the top of its thread, also when a handler executes it.
        Deferral* deferral = threadDeferral_;
        bool callingHandlers = deferral && std::exchange(deferral->callingHandlers, false);
        try {
            if (Routine* routine = RunBody()) RunRoutine(*routine);
        } catch (...) {
            abortRequest_.Set();
            LogFailure(CurrentFailureText());
        }
        if (deferral) deferral->callingHandlers = callingHandlers;
        runningThread_.store(std::thread::id{}, std::memory_order_relaxed);
    }
    End();
    currentJob = outer;
}

void Job::LogFailure(const std::string& fullText) const {
    std::string name = Name();
    if (name.empty()) {
        engine::Debug::LogError("Job failed: " + fullText);
    } else {
        engine::Debug::LogError("Job '" + name + "' failed: " + fullText);
    }
}

void Job::End() {
    bool callHandlers = false;
    {
        std::lock_guard guard(syncRoot_);
        if (endStarted_) return;
        endStarted_ = true;
        endingThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        finishedEvent_.Set();
        callHandlers = !ended_.empty();
        handlersClosed_ = !callHandlers;
    }
    if (!callHandlers) {
        Complete();
        return;
    }
    Deferral* deferral = threadDeferral_;
    if (deferral && deferral->callingHandlers) {
        // Ended inside another job's handler: this job's handlers run after that one's, not in it.
        if (std::shared_ptr<Job> self = weak_from_this().lock()) {
            deferral->steps.push_back({std::move(self), false});
            return;
        }
    }
    if (deferral) {
        CallHandlers(*deferral);
        return;
    }
    Deferral own;
    threadDeferral_ = &own;
    struct Release {
        ~Release() { threadDeferral_ = nullptr; }
    } release;
    CallHandlers(own);
    own.RunAll();
}

void Job::CallHandlers(Deferral& deferral) {
    bool callingHandlers = std::exchange(deferral.callingHandlers, true);
    for (;;) {
        std::vector<std::pair<HandlerId, JobEndedHandler>> handlers;
        {
            std::lock_guard guard(syncRoot_);
            if (ended_.empty()) {
                handlersClosed_ = true;
                break;
            }
            handlers.swap(ended_);
        }
        for (auto& entry : handlers) {
            // A failing handler is logged; the job still ends and the other handlers still run.
            try {
                entry.second(*this);
            } catch (...) {
                engine::Debug::LogError("Job ended handler failed: " + CurrentFailureText());
            }
        }
    }
    deferral.callingHandlers = callingHandlers;
    Complete();
}

void Job::Complete() {
    endingThread_.store(std::thread::id{}, std::memory_order_relaxed);
    endedEvent_.Set();
    endCompleted_.store(true, std::memory_order_release);
}

void Job::ExecuteInline(const std::shared_ptr<Job>& job) {
    Deferral* deferral = threadDeferral_;
    if (deferral && deferral->callingHandlers) {
        deferral->steps.push_back({job, true});
        return;
    }
    job->Execute();
}

void Job::Abort() {
    abortRequest_.Set();
    State expected = State::Unclaimed;
    if (state_.compare_exchange_strong(expected, State::Ending)) End();
}

void Job::AbortAndWait(std::optional<double> seconds) {
    Abort();
    if (Started()) Wait(seconds);
}

bool Job::EndingOnThisThread() const {
    auto self = std::this_thread::get_id();
    return endingThread_.load() == self || runningThread_.load() == self;
}

bool Job::Wait(std::optional<double> seconds) {
    if (endCompleted_.load()) return true;
    if (Deferral* deferral = threadDeferral_) {
        deferral->RunNow(*this);
        if (endCompleted_.load()) return true;
    }
    // The job's own body or Ended handler would wait for itself forever.
    if (EndingOnThisThread()) return HasEnded();
    LowerPriority();
    return endedEvent_.Wait(TimeoutFromSeconds(seconds));
}

void Job::Dispose() {
    if (disposed_.exchange(true)) return;
    if (Started() && !HasEnded() && !EndingOnThisThread()) {
        LowerPriority();
        endedEvent_.Wait();
    }
}

std::shared_ptr<Job> Job::Run(const std::shared_ptr<JobQueue>& queue) {
    std::shared_ptr<JobQueue> target = queue ? queue : ThreadingHost::Pool();
    auto self = shared_from_this();
    target->CheckAdd();
    target->Enqueue(self);
    return self;
}

Job::HandlerId Job::AddEnded(JobEndedHandler handler) {
    {
        std::lock_guard guard(syncRoot_);
        if (!handlersClosed_) {
            HandlerId id = nextHandlerId_++;
            ended_.emplace_back(id, std::move(handler));
            return id;
        }
    }
    handler(*this);
    return 0;
}

void Job::RemoveEnded(HandlerId id) {
    std::lock_guard guard(syncRoot_);
    std::erase_if(ended_, [id](const auto& entry) { return entry.first == id; });
}

std::string Job::Name() const {
    std::lock_guard guard(syncRoot_);
    return name_;
}

void Job::SetName(std::string name) {
    std::lock_guard guard(syncRoot_);
    name_ = std::move(name);
}

void Job::RunRoutine(Routine& routine) {
    std::shared_ptr<WorkerThread> worker = WorkerThread::Current();
    RoutineSite site;
    site.onWorker = worker != nullptr;
    if (worker) site.targetQueue = worker->TargetQueue();
    site.stopRequested = [this] { return IsAbortRequested(); };
    site.resume = [this](Routine& r) { RunRoutine(r); };
    // A step that failed on the target thread fails this job too.
    site.continuationFailed = [this] { abortRequest_.Set(); };
    StepRoutine(routine, site);
}

}  // namespace launchercore
