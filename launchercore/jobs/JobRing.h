#pragma once
// A bounded first-in-first-out ring of jobs: one producer at a time (the caller serialises
// pushes), any number of takers at once without a lock. Each cell carries a sequence number that
// tells whether it holds a job for the current lap, so a taker claims a job with one
// compare-and-swap on the head and never waits for another taker.
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace launchercore {

class Job;

class JobRing {
public:
    static constexpr std::size_t DefaultCapacity = 512;

    // The capacity is a power of two.
    explicit JobRing(std::size_t capacity = DefaultCapacity) : mask_(capacity - 1), cells_(new Cell[capacity]) {
        for (std::size_t i = 0; i < capacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    JobRing(const JobRing&) = delete;
    JobRing& operator=(const JobRing&) = delete;

    std::size_t Capacity() const { return mask_ + 1; }

    // Appends the job; false (job untouched) when the ring is full. One caller at a time.
    bool TryPush(std::shared_ptr<Job>& job) {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        Cell& cell = cells_[tail & mask_];
        if (cell.sequence.load(std::memory_order_acquire) != tail) return false;
        cell.job = std::move(job);
        // Ordered with the work signal: a taker that resets the signal and then looks again
        // sees this job, or the add that follows sees the reset.
        cell.sequence.store(tail + 1);
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Takes the oldest job; nullptr when the ring is empty.
    std::shared_ptr<Job> TryTake() {
        std::size_t head = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[head & mask_];
            std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            auto lag = static_cast<std::ptrdiff_t>(sequence - (head + 1));
            if (lag == 0) {
                if (head_.compare_exchange_weak(head, head + 1, std::memory_order_relaxed)) {
                    std::shared_ptr<Job> job = std::move(cell.job);
                    cell.sequence.store(head + Capacity(), std::memory_order_release);
                    return job;
                }
            } else if (lag < 0) {
                return nullptr;  // the cell still waits for its job: empty
            } else {
                head = head_.load(std::memory_order_relaxed);  // another taker was faster
            }
        }
    }

    // Jobs in the ring; exact while no push or take runs.
    std::size_t Size() const {
        std::size_t head = head_.load();
        std::size_t tail = tail_.load();
        return tail > head ? tail - head : 0;
    }
    // No job waits at the head. Looks at the head's cell rather than the tail, so that takers
    // asking this after every take leave the producer's line alone.
    bool Empty() const {
        std::size_t head = head_.load();
        for (;;) {
            std::size_t sequence = cells_[head & mask_].sequence.load();
            auto lag = static_cast<std::ptrdiff_t>(sequence - (head + 1));
            if (lag == 0) return false;
            if (lag < 0) return true;
            head = head_.load();  // a taker took it meanwhile
        }
    }

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        std::shared_ptr<Job> job;
    };
    const std::size_t mask_;
    const std::unique_ptr<Cell[]> cells_;
    // Takers and the producer each write their own line.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace launchercore
