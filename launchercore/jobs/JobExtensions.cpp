/*
 * Builds follow-up work on Job::AddEnded: the combinators register handlers that look at how a job
 * ended, then call an action, post it to a queue, or start or abort another job. In the group
 * versions, copies of one handler share a Record made per call, locked because jobs may end on
 * different threads. AddEnded calls the handler at once for a job that has already ended, so the
 * Record must be filled in before the first registration.
 */
#include "launchercore/jobs/JobExtensions.h"

#include <mutex>

#include "launchercore/jobs/ThreadingHost.h"
#include "launchercore/jobs/WorkerPool.h"

namespace launchercore {
namespace {

// The pool of the calling thread when it is a pool worker.
std::shared_ptr<JobQueue> CallingWorkersPool() {
    auto worker = std::dynamic_pointer_cast<PoolWorker>(WorkerThread::Current());
    return worker ? worker->Pool().shared_from_this() : nullptr;
}

// Where follow-up work goes: the queue, else the calling pool worker's pool, else the default pool.
std::shared_ptr<JobQueue> FollowUpQueue(const std::shared_ptr<JobQueue>& queue) {
    if (queue) return queue;
    if (auto pool = CallingWorkersPool()) return pool;
    return ThreadingHost::Pool();
}

void RunOn(const std::shared_ptr<JobQueue>& queue, const std::shared_ptr<Job>& job) {
    FollowUpQueue(queue)->Add(job);
}

// Runs the action at once, or posts it to the queue.
void CallOrPost(const std::shared_ptr<JobQueue>& queue, const std::function<void()>& action) {
    if (queue) {
        queue->Run(action);
    } else {
        action();
    }
}

}  // namespace

void JobExtensions::OnEndedCore(const std::shared_ptr<Job>& job, JobEndedHandler handler,
                                std::shared_ptr<JobQueue> queue) {
    if (!queue) {
        job->AddEnded(std::move(handler));
        return;
    }
    // The handler only gets a reference, so the posted action holds a shared_ptr to keep the job
    // alive until it runs.
    job->AddEnded([handler = std::move(handler), queue = std::move(queue)](Job& ended) {
        queue->Run([handler, job = ended.shared_from_this()] { handler(*job); });
    });
}

void JobExtensions::OnSucceededCore(const std::shared_ptr<Job>& job, JobEndedHandler handler,
                                    std::shared_ptr<JobQueue> queue) {
    job->AddEnded([handler = std::move(handler), queue = std::move(queue)](Job& ended) {
        if (!ended.Succeeded()) return;
        if (!queue) {
            handler(ended);
            return;
        }
        // An abort request can still arrive after the job finished and turns Succeeded false, so
        // the test above does not settle this one.
        queue->Run([handler, job = ended.shared_from_this()] {
            if (job->Succeeded()) handler(*job);
        });
    });
}

void JobExtensions::OnAbortedCore(const std::shared_ptr<Job>& job, JobEndedHandler handler,
                                  std::shared_ptr<JobQueue> queue) {
    OnEndedCore(
        job,
        [handler = std::move(handler)](Job& ended) {
            // Tested inside the handler, so with a queue it also sees an abort requested after the
            // end.
            if (ended.Aborted()) handler(ended);
        },
        std::move(queue));
}

// Takes the pool of the registering thread. If there is none, the queue stays null and
// FollowUpQueue chooses when first ends, on the thread that calls the handler.
std::shared_ptr<Job> JobExtensions::ContinueWith(const std::shared_ptr<Job>& first, const std::shared_ptr<Job>& next) {
    return ContinueWith(first, next, CallingWorkersPool());
}

std::shared_ptr<Job> JobExtensions::ContinueWith(const std::shared_ptr<Job>& first, const std::shared_ptr<Job>& next,
                                                 std::shared_ptr<JobQueue> queue) {
    first->AddEnded([next, queue = std::move(queue)](Job& ended) {
        // A body that threw counts as aborted too, since Execute sets the abort request, so a
        // failure passes down a chain link by link.
        if (ended.Aborted()) {
            next->Abort();
        } else {
            RunOn(queue, next);
        }
    });
    // Returns first, so a further ContinueWith on the result attaches a sibling of next, not a
    // step after it.
    return first;
}

const JobGroup& JobExtensions::ContinueWhenAll(const JobGroup& jobs, const std::shared_ptr<Job>& next,
                                              std::shared_ptr<JobQueue> queue) {
    struct Record {
        std::mutex lock;
        size_t remaining;
    };
    if (jobs.empty()) {
        RunOn(queue, next);
        return jobs;
    }
    auto record = std::make_shared<Record>();
    // Counts entries, not distinct jobs: a job listed twice gets the handler twice and counts down
    // twice.
    record->remaining = jobs.size();
    JobEndedHandler handler = [record, next, queue](Job& ended) {
        if (ended.Aborted()) {
            if (!next->IsAbortRequested()) next->Abort();
            // No countdown here, so next can no longer be started: with one of three jobs aborted,
            // remaining never falls below 1.
            return;
        }
        if (next->IsAbortRequested()) return;
        std::lock_guard guard(record->lock);
        if (--record->remaining == 0) RunOn(queue, next);
    };
    for (const auto& job : jobs) job->AddEnded(handler);
    return jobs;
}

void JobExtensions::WaitAll(const JobGroup& jobs) {
    for (const auto& job : jobs) {
        // There is no time limit: a job that is neither executed nor aborted blocks the caller
        // forever.
        if (!job->HasEnded()) job->Wait();
    }
}

const JobGroup& JobExtensions::OnAllSucceeded(const JobGroup& jobs, std::function<void()> action,
                                             std::shared_ptr<JobQueue> queue) {
    struct Record {
        std::mutex lock;
        size_t remaining;
    };
    if (jobs.empty()) {
        CallOrPost(queue, action);
        return jobs;
    }
    auto record = std::make_shared<Record>();
    record->remaining = jobs.size();
    JobEndedHandler handler = [record, action = std::move(action), queue](Job& ended) {
        // A job that did not succeed leaves the count above zero, which keeps the action from
        // running.
        if (!ended.Succeeded()) return;
        std::lock_guard guard(record->lock);
        if (--record->remaining == 0) CallOrPost(queue, action);
    };
    for (const auto& job : jobs) job->AddEnded(handler);
    return jobs;
}

const JobGroup& JobExtensions::OnAnyAborted(const JobGroup& jobs, std::function<void()> action,
                                           std::shared_ptr<JobQueue> queue) {
    struct Record {
        std::mutex lock;
        bool fired = false;
    };
    auto record = std::make_shared<Record>();
    JobEndedHandler handler = [record, action = std::move(action), queue](Job& ended) {
        if (!ended.Aborted()) return;
        std::lock_guard guard(record->lock);
        // exchange gives the old value: false for the first abort, true for later ones.
        if (std::exchange(record->fired, true)) return;
        CallOrPost(queue, action);
    };
    for (const auto& job : jobs) job->AddEnded(handler);
    return jobs;
}

const JobGroup& JobExtensions::WhenAllEnded(const JobGroup& jobs, std::function<void(const JobGroup&)> callback) {
    struct Record {
        std::mutex lock;
        JobGroup ended;
    };
    if (jobs.empty()) {
        callback({});
        return jobs;
    }
    auto record = std::make_shared<Record>();
    size_t total = jobs.size();
    JobEndedHandler handler = [record, total, callback = std::move(callback)](Job& ended) {
        std::lock_guard guard(record->lock);
        // The order is that of the handler calls: a, b and c ending as c, a, b give that list, and
        // the third entry triggers the callback. Jobs that ended before registration are added in
        // group order.
        record->ended.push_back(ended.shared_from_this());
        if (record->ended.size() == total) callback(record->ended);
    };
    for (const auto& job : jobs) job->AddEnded(handler);
    return jobs;
}

const JobGroup& JobExtensions::WhenAllEnded(const JobGroup& jobs, std::function<void()> callback) {
    // The lambda needs an argument, so this calls the other overload and not itself.
    return WhenAllEnded(jobs, [callback = std::move(callback)](const JobGroup&) { callback(); });
}

// For an empty group the callback is never called, unlike in WhenAllEnded.
const JobGroup& JobExtensions::WhenAnyEnded(const JobGroup& jobs,
                                           std::function<void(const std::shared_ptr<Job>&)> callback) {
    struct Record {
        std::mutex lock;
        bool fired = false;
    };
    auto record = std::make_shared<Record>();
    JobEndedHandler handler = [record, callback = std::move(callback)](Job& ended) {
        std::lock_guard guard(record->lock);
        if (std::exchange(record->fired, true)) return;
        callback(ended.shared_from_this());
    };
    for (const auto& job : jobs) job->AddEnded(handler);
    return jobs;
}

const JobGroup& JobExtensions::WhenAnyEnded(const JobGroup& jobs, std::function<void()> callback) {
    return WhenAnyEnded(jobs, [callback = std::move(callback)](const std::shared_ptr<Job>&) { callback(); });
}

}  // namespace launchercore
