#include "launchercore/jobs/JobQueue.h"

#include <algorithm>

#include "launchercore/jobs/FuncJob.h"

namespace launchercore {
namespace {

void Append(JobQueue::JobList& into, JobQueue::JobList& from) {
    if (into.empty()) {
        into.swap(from);
    } else {
        into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        from.clear();
    }
}

}  // namespace

JobQueue::~JobQueue() {
    // Nobody can wait on the signal any more, but waiters of the jobs must still wake.
    DrainInboxLocked(pending_);
    for (auto* list : {&pending_, &deferred_}) {
        for (auto& job : *list) Drop(job);
    }
}

int JobQueue::Count() {
    std::lock_guard guard(syncRoot_);
    return static_cast<int>(PendingCount());
}

size_t JobQueue::PendingCount() const { return pendingCount_.load() + ring_.Size() + overflowCount_.load(); }

bool JobQueue::EmptyNow() const { return pendingCount_.load() == 0 && ring_.Empty() && overflowCount_.load() == 0; }

void JobQueue::PushLocked(std::shared_ptr<Job> job) {
    // Behind waiting overflow jobs, a job waits there too; takers refill the ring when it runs
    // dry, many jobs at a time.
    if (overflow_.empty() && ring_.TryPush(job)) return;
    overflow_.push_back(std::move(job));
    overflowCount_.store(overflow_.size());
}

void JobQueue::RefillLocked() {
    while (!overflow_.empty() && ring_.TryPush(overflow_.front())) overflow_.pop_front();
    overflowCount_.store(overflow_.size());
}

std::shared_ptr<Job> JobQueue::TakeFromInbox() {
    for (int busy = 0;;) {
        if (std::shared_ptr<Job> job = ring_.TryTake()) return job;
        if (overflowCount_.load() == 0) return nullptr;
        // One taker refills; the others look at the ring again for a while rather than queue
        // on the lock (whose holder may be a producer that lost its processor).
        std::unique_lock inbox(inboxLock_, std::try_to_lock);
        if (!inbox.owns_lock()) {
            if (++busy < 32) {
                CpuRelax();
                continue;
            }
            inbox.lock();
        }
        RefillLocked();
        if (std::shared_ptr<Job> job = ring_.TryTake()) return job;
        // The ring took nothing in: a taker that claimed a cell a lap ago has not emptied it yet
        // (its thread may have lost the processor), and until it does no job can pass that cell.
        // No job enters the ring while this lock is held, so the ring is empty and the oldest
        // overflow job is the next one.
        if (overflow_.empty()) return nullptr;
        std::shared_ptr<Job> job = std::move(overflow_.front());
        overflow_.pop_front();
        overflowCount_.store(overflow_.size());
        return job;
    }
}

void JobQueue::DrainInboxLocked(JobList& into) {
    while (std::shared_ptr<Job> job = ring_.TryTake()) into.push_back(std::move(job));
    Append(into, overflow_);
    overflowCount_.store(0);
}

void JobQueue::SpliceInbox() {
    std::lock_guard inbox(inboxLock_);
    DrainInboxLocked(pending_);
    pendingCount_.store(pending_.size());
}

template <class ForEach>
JobQueue::Admission JobQueue::Admit(ForEach forEach) {
    if (SortMode() != 0) {
        // Re-sorting needs every pending job in one list.
        std::lock_guard taking(syncRoot_);
        std::lock_guard adding(inboxLock_);
        if (disposed_.load()) return Admission::Refused;
        if (suspendCount_ > 0) {
            forEach([this](std::shared_ptr<Job> job) { deferred_.push_back(std::move(job)); });
            return Admission::Deferred;
        }
        DrainInboxLocked(pending_);
        forEach([this](std::shared_ptr<Job> job) { pending_.push_back(std::move(job)); });
        Resort();
        return Admission::Pending;
    }
    std::lock_guard adding(inboxLock_);
    if (disposed_.load()) return Admission::Refused;
    if (suspendCount_ > 0) {
        forEach([this](std::shared_ptr<Job> job) { deferred_.push_back(std::move(job)); });
        return Admission::Deferred;
    }
    forEach([this](std::shared_ptr<Job> job) { PushLocked(std::move(job)); });
    return Admission::Pending;
}

void JobQueue::Enqueue(std::shared_ptr<Job> job) {
    // Moved in only when admitted; a refused job is still here to be ended.
    switch (Admit([&job](auto push) { push(std::move(job)); })) {
        case Admission::Refused: Refuse(job); break;
        case Admission::Deferred: break;
        case Admission::Pending: Signal(); break;
    }
}

void JobQueue::EnqueueRange(const JobList& jobs) {
    switch (Admit([&jobs](auto push) {
        for (const auto& job : jobs) push(job);
    })) {
        case Admission::Refused:
            for (const auto& job : jobs) Refuse(job);
            break;
        case Admission::Deferred: break;
        case Admission::Pending: Signal(); break;
    }
}

std::shared_ptr<Job> JobQueue::Add(std::shared_ptr<Job> job) {
    CheckAdd();
    Enqueue(job);
    return job;
}

void JobQueue::Signal() { workSignal_.Set(); }

void JobQueue::Suspend() {
    std::lock_guard taking(syncRoot_);
    std::lock_guard adding(inboxLock_);
    ++suspendCount_;
}

void JobQueue::Resume() {
    std::lock_guard guard(syncRoot_);
    {
        std::lock_guard adding(inboxLock_);
        if (--suspendCount_ != 0 || deferred_.empty()) return;
        // Jobs added before the suspension stay ahead of the deferred ones.
        for (auto& job : deferred_) PushLocked(std::move(job));
        deferred_.clear();
    }
    if (SortMode() != 0) Resort();
    Signal();
}

std::shared_ptr<Job> JobQueue::PopPendingLocked() {
    std::shared_ptr<Job> job = std::move(pending_.front());
    pending_.pop_front();
    pendingCount_.store(pending_.size());
    return job;
}

JobQueue::JobList JobQueue::TakeBatch(int count) {
    JobList taken;
    {
        std::lock_guard guard(syncRoot_);
        SpliceInbox();
        size_t wanted = count <= 0 ? pending_.size() : static_cast<size_t>(count);
        while (taken.size() < wanted && !pending_.empty()) taken.push_back(PopPendingLocked());
    }
    ResetSignalIfEmpty();
    Taken();
    return taken;
}

JobQueue::JobList JobQueue::TakeShare(int divisor) {
    std::lock_guard guard(syncRoot_);
    return TakeBatch(Count() / (divisor == 0 ? 2 : divisor));
}

JobQueue::JobList JobQueue::TakeAll() {
    JobList taken;
    {
        std::lock_guard guard(syncRoot_);
        SpliceInbox();
        taken.swap(pending_);
        pendingCount_.store(0);
    }
    return taken;
}

void JobQueue::Resort() {
    SpliceInbox();
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const auto& a, const auto& b) { return a->Priority() < b->Priority(); });
}

void JobQueue::ResetSignalIfEmpty() {
    if (!EmptyNow() || !workSignal_.IsSet()) return;
    workSignal_.Reset();
    // An add that saw the signal still set is seen here.
    if (!EmptyNow()) workSignal_.Set();
}

std::shared_ptr<Job> JobQueue::TakeOne() {
    std::shared_ptr<Job> job;
    if (pendingCount_.load() != 0) {
        std::lock_guard guard(syncRoot_);
        if (!pending_.empty()) job = PopPendingLocked();
    }
    if (!job) job = TakeFromInbox();
    // Finding nothing resets too: the signal of an add whose job another taker already has
    // must not stay set.
    ResetSignalIfEmpty();
    return job;
}

void JobQueue::Drop(const std::shared_ptr<Job>& job) {
    job->Abort();
    job->Dispose();
}

bool JobQueue::DisposeJobs() {
    JobList dropped;
    {
        std::lock_guard taking(syncRoot_);
        std::lock_guard adding(inboxLock_);
        if (disposed_.exchange(true)) return false;
        dropped.swap(pending_);
        pendingCount_.store(0);
        DrainInboxLocked(dropped);
        Append(dropped, deferred_);
    }
    for (auto& job : dropped) Drop(job);
    return true;
}

void JobQueue::Dispose() { DisposeJobs(); }

}  // namespace launchercore
