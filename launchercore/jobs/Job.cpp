#include "launchercore/jobs/Job.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>

#include "engine/Debug.h"
#include "launchercore/jobs/JobQueue.h"
#include "launchercore/jobs/ThreadingHost.h"
#include "launchercore/jobs/WorkerThread.h"

namespace launchercore {
namespace {

[[gnu::tls_model("initial-exec")]] thread_local Job* currentJob = nullptr;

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

Job::~Job() = default;

std::shared_ptr<Job> Job::Current() { return currentJob ? currentJob->shared_from_this() : nullptr; }

void Job::Execute() {
    // One transition decides between running and an abort that already ended the job, so a
    // body never starts after its job ended.
    State expected = State::Unclaimed;
    if (!state_.compare_exchange_strong(expected, State::Running)) return;
    currentJob = this;
    started_.store(true, std::memory_order_release);
    if (!abortRequest_.IsSet()) {
        // Only compared with the reading thread's own id: the thread reads its own store.
        runningThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        try {
            if (Routine* routine = RunBody()) RunRoutine(*routine);
        } catch (...) {
            abortRequest_.Set();
            LogFailure(CurrentFailureText());
        }
        runningThread_.store(std::thread::id{}, std::memory_order_relaxed);
    }
    End();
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
    std::lock_guard guard(syncRoot_);
    if (endStarted_) return;
    endStarted_ = true;
    finishedEvent_.Set();
    if (!ended_.empty()) {
        endingThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        auto handlers = std::move(ended_);
        ended_.clear();
        for (auto& entry : handlers) {
            // A failing handler is logged; the job still ends and the other handlers still run.
            try {
                entry.second(*this);
            } catch (...) {
                engine::Debug::LogError("Job ended handler failed: " + CurrentFailureText());
            }
        }
        endingThread_.store(std::thread::id{}, std::memory_order_relaxed);
    }
    endedEvent_.Set();
    if (currentJob == this) currentJob = nullptr;
    endCompleted_.store(true, std::memory_order_release);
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
    std::lock_guard guard(syncRoot_);
    if (finishedEvent_.IsSet()) {
        handler(*this);
        return 0;
    }
    HandlerId id = nextHandlerId_++;
    ended_.emplace_back(id, std::move(handler));
    return id;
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
