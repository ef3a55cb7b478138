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
    for (auto* list : {&pending_, &inbox_, &deferred_}) {
        for (auto& job : *list) Drop(job);
    }
}

int JobQueue::Count() {
    std::lock_guard guard(syncRoot_);
    return static_cast<int>(PendingCount());
}

size_t JobQueue::PendingCount() {
    std::lock_guard inbox(inboxLock_);
    return pending_.size() + inbox_.size();
}

void JobQueue::SpliceInbox() {
    std::lock_guard inbox(inboxLock_);
    Append(pending_, inbox_);
}

template <class Push>
JobQueue::Admission JobQueue::Admit(Push push) {
    if (SortMode() != 0) {
        // Re-sorting needs every pending job in one list.
        std::lock_guard taking(syncRoot_);
        std::lock_guard adding(inboxLock_);
        if (disposed_.load()) return Admission::Refused;
        if (suspendCount_ > 0) {
            push(deferred_);
            return Admission::Deferred;
        }
        Append(pending_, inbox_);
        push(pending_);
        Resort();
        return Admission::Pending;
    }
    std::lock_guard adding(inboxLock_);
    if (disposed_.load()) return Admission::Refused;
    if (suspendCount_ > 0) {
        push(deferred_);
        return Admission::Deferred;
    }
    push(inbox_);
    return Admission::Pending;
}

void JobQueue::Enqueue(std::shared_ptr<Job> job) {
    // Moved in only when admitted; a refused job is still here to be ended.
    switch (Admit([&job](JobList& into) { into.push_back(std::move(job)); })) {
        case Admission::Refused: Refuse(job); break;
        case Admission::Deferred: break;
        case Admission::Pending: Signal(); break;
    }
}

void JobQueue::EnqueueRange(const JobList& jobs) {
    switch (Admit([&jobs](JobList& into) { into.insert(into.end(), jobs.begin(), jobs.end()); })) {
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
        Append(pending_, inbox_);
        Append(pending_, deferred_);
    }
    if (SortMode() != 0) Resort();
    Signal();
}

JobQueue::JobList JobQueue::TakeBatch(int count) {
    std::lock_guard guard(syncRoot_);
    SpliceInbox();
    JobList taken;
    size_t wanted = count <= 0 ? pending_.size() : static_cast<size_t>(count);
    while (taken.size() < wanted && !pending_.empty()) {
        taken.push_back(std::move(pending_.front()));
        pending_.pop_front();
    }
    ResetSignalIfEmptyLocked();
    return taken;
}

JobQueue::JobList JobQueue::TakeShare(int divisor) {
    std::lock_guard guard(syncRoot_);
    return TakeBatch(Count() / (divisor == 0 ? 2 : divisor));
}

void JobQueue::Resort() {
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const auto& a, const auto& b) { return a->Priority() < b->Priority(); });
}

void JobQueue::ResetSignalIfEmptyLocked() {
    if (!pending_.empty()) return;
    // Reset under the inbox lock: an add after it sets the signal again.
    std::lock_guard inbox(inboxLock_);
    if (inbox_.empty()) workSignal_.Reset();
}

void JobQueue::ResetSignalIfEmpty() {
    std::lock_guard guard(syncRoot_);
    ResetSignalIfEmptyLocked();
}

std::shared_ptr<Job> JobQueue::TakeOne() {
    std::lock_guard guard(syncRoot_);
    if (pending_.empty()) {
        std::lock_guard inbox(inboxLock_);
        Append(pending_, inbox_);
        // When this take leaves the queue empty, reset now, still under the inbox lock: an add
        // after it sets the signal again. (Finding nothing resets too: the signal of an add
        // whose job another taker already has must not stay set.)
        if (pending_.size() <= 1) workSignal_.Reset();
        if (pending_.empty()) return nullptr;
    } else if (pending_.size() > 1) {
        std::shared_ptr<Job> job = std::move(pending_.front());
        pending_.pop_front();
        return job;
    } else {
        // The last pending job: the signal stays set only for jobs in the inbox.
        std::lock_guard inbox(inboxLock_);
        if (inbox_.empty()) workSignal_.Reset();
    }
    std::shared_ptr<Job> job = std::move(pending_.front());
    pending_.pop_front();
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
        Append(dropped, inbox_);
        Append(dropped, deferred_);
    }
    for (auto& job : dropped) Drop(job);
    return true;
}

void JobQueue::Dispose() { DisposeJobs(); }

}  // namespace launchercore
