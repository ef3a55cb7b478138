#pragma once
// A lock-protected first-in-first-out queue of jobs with a manual-reset work signal, a
// suspension that defers adds, and optional re-sorting by job priority. Concrete kinds: a queue
// served by one thread, the inline queue and the worker pool. Queues live in std::shared_ptr.
//
// Adds go to an inbox with a lock of its own, which takers splice into the pending list, oldest
// first, when that runs dry; so producers do not contend with takers for the queue lock.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "launchercore/jobs/Job.h"
#include "launchercore/jobs/ManualResetEvent.h"
#include "launchercore/jobs/QueueLock.h"

namespace launchercore {

class JobQueue : public std::enable_shared_from_this<JobQueue> {
public:
    using JobList = std::deque<std::shared_ptr<Job>>;

    JobQueue() = default;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;
    virtual ~JobQueue();

    // Pending jobs.
    virtual int Count();
    // Appends the job (deferred while suspended) and signals. A disposed queue refuses it: the
    // job ends aborted.
    virtual void Enqueue(std::shared_ptr<Job> job);
    // Appends every job under one lock and signals once; no pre-add check.
    void EnqueueRange(const JobList& jobs);
    // CheckAdd, then Enqueue.
    std::shared_ptr<Job> Add(std::shared_ptr<Job> job);
    // Wraps a body (an action, or a typed function) in a new job and adds it; defined in FuncJob.h.
    template <class F>
    auto Run(F&& body);
    // Sets the work signal.
    virtual void Signal();
    // Pre-add check; throws InvalidOperationError to refuse.
    virtual void CheckAdd() = 0;
    void Suspend();
    void Resume();
    // Takes up to count jobs, oldest first (0: all); resets the work signal when the queue is
    // then empty.
    JobList TakeBatch(int count);
    // Takes Count() / divisor jobs (a divisor of 0 counts as 2; a share of 0 takes all).
    JobList TakeShare(int divisor);
    bool HasWork() const { return workSignal_.IsSet(); }
    const ManualResetEvent& WorkSignal() const { return workSignal_; }
    // Drops every pending and deferred job unrun: each ends aborted (its Ended handlers run,
    // so work chained to it finishes too) and its waiters wake. Later adds are refused.
    virtual void Dispose();
    bool IsDisposed() const { return disposed_.load(); }

    // 0: first in, first out; 1: re-sorted by ascending priority after adds; 2: also after
    // each job a thread queue executed.
    int SortMode() const { return sortMode_.load(); }
    void SetSortMode(int mode) { sortMode_.store(mode); }
    bool RefuseOwnThread() const { return refuseOwnThread_.load(); }
    void SetRefuseOwnThread(bool refuse) { refuseOwnThread_.store(refuse); }

protected:
    // Orders the pending jobs by ascending priority, stably; call with SyncRoot held.
    void Resort();
    // Resets the work signal, under the lock and only when the queue is still empty, so a job
    // added meanwhile always keeps it set.
    void ResetSignalIfEmpty();
    // Takes the oldest pending job, resetting the signal when that empties the queue; nullptr
    // when none. Builds nothing.
    std::shared_ptr<Job> TakeOne();
    // Moves the inbox behind the pending jobs; call with SyncRoot held.
    void SpliceInbox();
    // Pending jobs, the inbox included; call with SyncRoot held.
    size_t PendingCount();
    // Ends a job added after dispose, or dropped by it, as aborted.
    static void Refuse(const std::shared_ptr<Job>& job) { job->Abort(); }
    static void Drop(const std::shared_ptr<Job>& job);
    // Marks the queue disposed and drops its jobs; false when it was disposed before.
    bool DisposeJobs();

    QueueLock syncRoot_;  // guards pending_; taken before inboxLock_
    JobList pending_;

private:
    enum class Admission { Refused, Deferred, Pending };
    // Appends through push into the list the queue's state calls for.
    template <class Push>
    Admission Admit(Push push);
    // Resets the signal when pending_ and the inbox are empty; call with SyncRoot held.
    void ResetSignalIfEmptyLocked();

    QueueLock inboxLock_;  // guards inbox_, deferred_ and suspendCount_
    JobList inbox_;
    int suspendCount_ = 0;  // changed under both locks
    JobList deferred_;
    ManualResetEvent workSignal_;
    std::atomic<bool> refuseOwnThread_{false};
    std::atomic<int> sortMode_{0};
    std::atomic<bool> disposed_{false};
};

}  // namespace launchercore

#include "launchercore/jobs/FuncJob.h"
