#include "launchercore/jobs/Routine.h"

#include "launchercore/foundation/Errors.h"
#include "launchercore/jobs/FuncJob.h"
#include "launchercore/jobs/JobQueue.h"

namespace launchercore {

const ThreadSwitch ThreadSwitch::ToTargetQueue{0};
const ThreadSwitch ThreadSwitch::ToWorker{1};

bool Routine::MoveNext() {
    if (!handle_ || handle_.done()) return false;
    handle_.resume();
    if (auto failure = std::exchange(handle_.promise().failure, nullptr)) {
        failed_ = true;
        handle_.promise().current = std::monostate{};
        std::rethrow_exception(failure);
    }
    if (handle_.done()) {
        handle_.promise().current = std::monostate{};
        return false;
    }
    return true;
}

const RoutineValue& Routine::Current() const {
    static const RoutineValue none;
    return handle_ ? handle_.promise().current : none;
}

void StepRoutine(Routine& routine, const RoutineSite& site) {
    for (;;) {
        const RoutineValue& value = routine.Current();
        if (const auto* yielded = std::get_if<std::shared_ptr<Job>>(&value)) {
            // Off its worker the routine runs on the thread that serves the target queue (or on
            // one with no target at all): waiting there for a job on that queue never ends.
            if (!site.onWorker || !site.targetQueue) {
                throw InvalidOperationError("A routine may yield a job only while it runs on its worker.");
            }
            std::shared_ptr<Job> job = *yielded;
            site.targetQueue->CheckAdd();
            site.targetQueue->Enqueue(job);
            job->Wait();
        } else if (const auto* change = std::get_if<ThreadSwitch>(&value)) {
            if (change->Target == ThreadSwitch::ToTargetQueue.Target && site.onWorker) {
                if (!site.targetQueue) throw InvalidOperationError("The worker has no target queue to switch to.");
                auto continuation = std::make_shared<FuncJob<Unit>>([&routine, &site] {
                    if (!routine.MoveNext() || site.stopRequested()) return;
                    site.resume(routine);
                });
                site.targetQueue->CheckAdd();
                site.targetQueue->Enqueue(continuation);
                continuation->Wait();
                if (continuation->Aborted()) {
                    // The step failed there (already logged) or the queue dropped it: the
                    // routine cannot go on, and must not go on here on the wrong thread.
                    if (site.continuationFailed) site.continuationFailed();
                    return;
                }
                // A stop during the continuation ends the routine before another step runs
                // on the worker.
                if (site.stopRequested()) return;
            } else if (change->Target == ThreadSwitch::ToWorker.Target && !site.onWorker) {
                return;
            }
        }
        if (!routine.MoveNext()) return;
        if (site.stopRequested()) return;
    }
}

}  // namespace launchercore
