#include "launchercore/jobs/JobQueue.h"

#include <algorithm>

namespace launchercore {

JobQueue::~JobQueue() {
    // Nobody can wait on the signal any more, but waiters of the jobs must still wake.
    for (auto& job : pending_) Drop(job);
    for (auto& job : deferred_) Drop(job);
}

int JobQueue::Count() {
    std::lock_guard guard(syncRoot_);
    return static_cast<int>(pending_.size());
}

void JobQueue::Enqueue(std::shared_ptr<Job> job) {
    {
        std::unique_lock guard(syncRoot_);
        if (disposed_.load()) {
            guard.unlock();
            Refuse(job);
            return;
        }
        if (suspendCount_ > 0) {
            deferred_.push_back(std::move(job));
            return;
        }
        pending_.push_back(std::move(job));
        if (SortMode() != 0) Resort();
    }
    Signal();
}

void JobQueue::EnqueueRange(const JobList& jobs) {
    {
        std::unique_lock guard(syncRoot_);
        if (disposed_.load()) {
            guard.unlock();
            for (const auto& job : jobs) Refuse(job);
            return;
        }
        JobList& into = suspendCount_ > 0 ? deferred_ : pending_;
        into.insert(into.end(), jobs.begin(), jobs.end());
        if (suspendCount_ > 0) return;
        if (SortMode() != 0) Resort();
    }
    Signal();
}

std::shared_ptr<Job> JobQueue::Add(std::shared_ptr<Job> job) {
    CheckAdd();
    Enqueue(job);
    return job;
}

void JobQueue::Signal() { workSignal_.Set(); }

void JobQueue::Suspend() {
    std::lock_guard guard(syncRoot_);
    ++suspendCount_;
}

void JobQueue::Resume() {
    std::lock_guard guard(syncRoot_);
    if (--suspendCount_ != 0 || deferred_.empty()) return;
    while (!deferred_.empty()) {
        pending_.push_back(std::move(deferred_.front()));
        deferred_.pop_front();
    }
    if (SortMode() != 0) Resort();
    Signal();
}

JobQueue::JobList JobQueue::TakeBatch(int count) {
    std::lock_guard guard(syncRoot_);
    JobList taken;
    size_t wanted = count <= 0 ? pending_.size() : static_cast<size_t>(count);
    while (taken.size() < wanted && !pending_.empty()) {
        taken.push_back(std::move(pending_.front()));
        pending_.pop_front();
    }
    if (pending_.empty()) workSignal_.Reset();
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

void JobQueue::ResetSignalIfEmpty() {
    std::lock_guard guard(syncRoot_);
    if (pending_.empty()) workSignal_.Reset();
}

std::shared_ptr<Job> JobQueue::TakeOne() {
    std::lock_guard guard(syncRoot_);
    if (pending_.empty()) return nullptr;
    auto job = std::move(pending_.front());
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
        std::lock_guard guard(syncRoot_);
        if (disposed_.exchange(true)) return false;
        dropped.swap(pending_);
        for (auto& job : deferred_) dropped.push_back(std::move(job));
        deferred_.clear();
    }
    for (auto& job : dropped) Drop(job);
    return true;
}

void JobQueue::Dispose() { DisposeJobs(); }

}  // namespace launchercore
