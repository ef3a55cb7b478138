#pragma once
// A lock-protected first-in-first-out queue of jobs with a manual-reset work signal, a
// suspension that defers adds, and optional re-sorting by job priority. Concrete kinds: a queue
// served by one thread, the inline queue and the worker pool. Queues live in std::shared_ptr.
//
// Adds go to an inbox with a lock of its own: a lock-free ring that takers take from without any
// lock, and behind it, when the ring is full, an overflow list that refills the ring in order
// (or, while a cell of the ring is still being emptied, hands its jobs to takers directly).
// The pending list under the queue lock holds only jobs moved out of the inbox (re-sorting,
// batches, resumes), all older than the inbox's; takers empty it first. So producers do not
// contend with takers, nor takers with each other, for a lock.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "launchercore/jobs/Job.h"
#include "launchercore/jobs/JobRing.h"
#include "launchercore/jobs/ManualResetEvent.h"
#include "launchercore/jobs/QueueLock.h"

namespace launchercore {

class JobQueue : public std::enable_shared_from_this<JobQueue> {
public:
    using JobList = std::deque<std::shared_ptr<Job>>;

    // The inbox ring holds this many jobs (a power of two) before adds wait behind it in a list.
    explicit JobQueue(std::size_t ringCapacity = JobRing::DefaultCapacity) : ring_(ringCapacity) {}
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
    // Sets the work signal; true when this call turned it on.
    bool RaiseSignal() { return workSignal_.Set(); }
    // Called after TakeBatch took jobs.
    virtual void Taken() {}
    // Resets the work signal when the queue is empty. An add meanwhile keeps it set: the reset
    // is followed by a second look, which sees any job whose add saw the signal still set.
    void ResetSignalIfEmpty();
    // Takes the oldest pending job, resetting the signal when that empties the queue; nullptr
    // when none. Builds nothing and takes no lock unless jobs wait in the pending list.
    std::shared_ptr<Job> TakeOne();
    // Takes every job pending now, oldest first; leaves the signal alone.
    JobList TakeAll();
    // Moves the inbox behind the pending jobs; call with SyncRoot held.
    void SpliceInbox();
    // Pending jobs, the inbox included.
    size_t PendingCount() const;
    // Ends a job added after dispose, or dropped by it, as aborted.
    static void Refuse(const std::shared_ptr<Job>& job) { job->Abort(); }
    static void Drop(const std::shared_ptr<Job>& job);
    // Marks the queue disposed and drops its jobs; false when it was disposed before.
    bool DisposeJobs();

    alignas(64) QueueLock syncRoot_;  // guards pending_; taken before inboxLock_
    JobList pending_;

private:
    enum class Admission { Refused, Deferred, Pending };
    // Hands each job that forEach offers to the list the queue's state calls for.
    template <class ForEach>
    Admission Admit(ForEach forEach);
    // Appends a job to the inbox; call with inboxLock_ held.
    void PushLocked(std::shared_ptr<Job> job);
    // Moves overflow jobs into the ring while it has room; call with inboxLock_ held.
    void RefillLocked();
    // Takes the oldest job of the inbox; nullptr when it is empty.
    std::shared_ptr<Job> TakeFromInbox();
    // Moves every inbox job behind the given list; call with inboxLock_ held.
    void DrainInboxLocked(JobList& into);
    // Pops the oldest pending_ job; call with SyncRoot held and pending_ not empty.
    std::shared_ptr<Job> PopPendingLocked();
    bool EmptyNow() const;

    std::atomic<size_t> pendingCount_{0};  // pending_.size(), written under SyncRoot

    alignas(64) QueueLock inboxLock_;  // guards overflow_, deferred_ and suspendCount_; pushes
    JobList overflow_;                 // behind the ring, oldest first
    int suspendCount_ = 0;  // changed under both locks
    JobList deferred_;
    alignas(64) std::atomic<size_t> overflowCount_{0};  // overflow_.size(), written under inboxLock_
    JobRing ring_;
    alignas(64) ManualResetEvent workSignal_;
    std::atomic<bool> refuseOwnThread_{false};
    std::atomic<int> sortMode_{0};
    std::atomic<bool> disposed_{false};
};

}  // namespace launchercore

#include "launchercore/jobs/FuncJob.h"
