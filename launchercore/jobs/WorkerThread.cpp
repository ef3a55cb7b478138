/*
 * Runs a worker's body on a thread of its own and ends that thread by request. Start makes a fresh
 * Run, which holds the thread handle, its finished event and its kernel id, and ThreadMain then
 * runs the body and steps any routine it returned. The stopping methods set the exit event and,
 * unless called on the worker's own thread, meet in Join, which either joins the thread or
 * detaches it at the deadline. The new thread holds both the worker and its Run, so neither can
 * vanish under a thread that was left running.
 */
#include "launchercore/jobs/WorkerThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/Debug.h"

namespace launchercore {
namespace {

[[gnu::tls_model("initial-exec")]] thread_local WorkerThread* currentWorker = nullptr;

// Nice values for the five priority steps.
int NiceOf(int priority) {
    // Out-of-range steps are clamped: 7 counts as 4 and gives -10, while the default step 1 gives
    // 5.
    static constexpr int nice[] = {10, 5, 0, -5, -10};
    return nice[std::clamp(priority, 0, 4)];
}

// The id is 0 until the thread has stored its own, and setpriority would take 0 to mean the
// calling thread, so that case is skipped.
void ApplyPriority(pid_t tid, int priority) {
    // Raising a priority needs a right the process may not have; then the thread keeps its own.
    if (tid > 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(priority));
}

}  // namespace

struct WorkerThread::Run {
    std::mutex lock;  // guards thread
    std::thread thread;
    ManualResetEvent finished;
    std::atomic<pid_t> tid{0};

    // Destroying a joinable std::thread would end the process, so the handle is settled here
    // first.
    ~Run() {
        // The last owner may be the thread itself, when its worker is released on it.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                // The thread's closure owns this Run too, so when another thread is the last owner
                // that closure is already gone and the join is brief.
                thread.join();
            }
        }
    }
};

WorkerThread::WorkerThread(std::string name, std::shared_ptr<JobQueue> targetQueue)
    : targetQueue_(std::move(targetQueue)), name_(std::move(name)) {}

WorkerThread::~WorkerThread() = default;

std::shared_ptr<WorkerThread> WorkerThread::Current() {
    return currentWorker ? currentWorker->shared_from_this() : nullptr;
}

std::shared_ptr<WorkerThread::Run> WorkerThread::CurrentRun() const {
    std::lock_guard guard(runLock_);
    return run_;
}

bool WorkerThread::HasThread() const { return CurrentRun() != nullptr; }

bool WorkerThread::IsAlive() const {
    auto run = CurrentRun();
    return run && !run->finished.IsSet();
}

const std::shared_ptr<JobQueue>& WorkerThread::RequireTarget() const {
    if (!targetQueue_) throw InvalidOperationError("Worker thread '" + name_ + "' has no target queue.");
    return targetQueue_;
}

void WorkerThread::Start() {
    std::lock_guard starting(startLock_);
    // The old thread must be gone before the exit event is reset below, or it could miss its
    // request and run beside the new one. An abandoned run is waited for as well, since it still
    // sets its finished event when it ends.
    if (auto previous = CurrentRun()) {
        if (currentWorker == this) throw InvalidOperationError("A worker thread cannot restart itself.");
        exitEvent_.Set();
        Join(*previous, std::nullopt);
    }
    exitEvent_.Reset();
    abortRequested_.store(false);
    auto run = std::make_shared<Run>();
    {
        std::lock_guard guard(runLock_);
        run_ = run;
    }
    // Held until the handle is stored: run_ is already visible, and a Join from another thread
    // must not find the handle empty and take the run for one already joined.
    std::lock_guard guard(run->lock);
    run->thread = std::thread([self = shared_from_this(), run] {
        self->ThreadMain(*run);
        run->finished.Set();
    });
}

void WorkerThread::ThreadMain(Run& run) {
    currentWorker = this;
    // The id is stored before the priority is read, while SetPriority stores the priority before
    // it reads the id. Whichever comes first, a change made during the start is applied by one
    // side or the other.
    run.tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    ApplyPriority(run.tid.load(), priority_.load());
    // Linux allows 15 bytes for a thread name.
    ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
    try {
        Routine routine = RunBody();
        if (routine.IsValid()) RunRoutine(routine);
    } catch (...) {
        // An exception must not leave the thread: it would end the process.
        engine::Debug::LogError("Worker thread '" + name_ + "' failed: " + CurrentFailureText());
    }
    currentWorker = nullptr;
}

void WorkerThread::Join(Run& run, std::optional<ManualResetEvent::Clock::time_point> deadline) {
    ManualResetEvent::Timeout timeout;
    if (deadline) {
        // A deadline 20 ms past gives -20, which becomes 0: the event is tested without waiting.
        // Several workers stopped in turn against one deadline thus share its time.
        timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - ManualResetEvent::Clock::now());
        if (timeout->count() < 0) timeout = std::chrono::milliseconds(0);
    }
    // The wait holds no lock, so every caller waits at most its own time.
    bool finished = run.finished.Wait(timeout);
    std::lock_guard guard(run.lock);
    if (!run.thread.joinable()) return;  // another caller joined or abandoned it
    if (finished) {
        run.thread.join();  // the thread is past its body: this returns at once
        return;
    }
    abortRequested_.store(true);
    engine::Debug::LogError("Worker thread '" + name_ + "' did not end in time and was abandoned.");
    run.thread.detach();
}

void WorkerThread::Exit() {
    if (HasThread()) exitEvent_.Set();
}

void WorkerThread::ExitAndJoin() {
    auto run = CurrentRun();
    if (!run) return;
    exitEvent_.Set();
    // On its own thread a join would wait for itself forever, so there the request alone is made.
    if (currentWorker != this) Join(*run, std::nullopt);
}

void WorkerThread::StopUntil(ManualResetEvent::Clock::time_point deadline) {
    auto run = CurrentRun();
    if (!run) return;
    exitEvent_.Set();
    if (currentWorker != this) Join(*run, deadline);
}

void WorkerThread::Stop(double seconds) {
    auto timeout = TimeoutFromSeconds(seconds);
    // An empty time-out means no limit, so the thread is never abandoned on this path.
    if (!timeout) {
        ExitAndJoin();
        return;
    }
    StopUntil(ManualResetEvent::Clock::now() + *timeout);
}

void WorkerThread::Dispose() { Stop(1.0); }

void WorkerThread::SetPriority(int priority) {
    priority_.store(priority);
    if (auto run = CurrentRun(); run && !run->finished.IsSet()) ApplyPriority(run->tid.load(), priority);
}

void WorkerThread::RunRoutine(Routine& routine) {
    RoutineSite site;
    // True on any worker's thread, not just this one's. Resuming goes through RunRoutine again, so
    // the flag is worked out afresh on the thread that resumes.
    site.onWorker = currentWorker != nullptr;
    site.targetQueue = targetQueue_;
    site.stopRequested = [this] { return IsExitRequested(); };
    site.resume = [this](Routine& r) { RunRoutine(r); };
    StepRoutine(routine, site);
}

}  // namespace launchercore
