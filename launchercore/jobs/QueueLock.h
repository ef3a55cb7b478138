#pragma once
// The lock of a job queue: re-entrant (a queue's count may be asked while its lock is held), and
// a contended lock spins briefly before the thread sleeps, since queue locks are held for a few
// list operations only.
#include <pthread.h>

#include <atomic>
#include <thread>

namespace launchercore {

class QueueLock {
public:
    QueueLock() = default;
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    ~QueueLock() { ::pthread_mutex_destroy(&mutex_); }

    void lock() {
        auto self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        ::pthread_mutex_lock(&mutex_);
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    bool try_lock() {
        auto self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        if (::pthread_mutex_trylock(&mutex_) != 0) return false;
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }
    void unlock() {
        if (--depth_ > 0) return;
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        ::pthread_mutex_unlock(&mutex_);
    }

private:
    // glibc's adaptive mutex spins a bounded number of times before it sleeps in the kernel.
    pthread_mutex_t mutex_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // owner only
};

}  // namespace launchercore
