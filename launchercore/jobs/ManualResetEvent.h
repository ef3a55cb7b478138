#pragma once
// A manual-reset event: once set it stays set, releasing every waiter, until reset. Each waiting
// thread sleeps on its own parker, registered in a small shared table, so a Set wakes only the
// threads that wait on that event, and an event itself is two atomics.
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <thread>

namespace launchercore {

class ManualResetEvent {
public:
    using Clock = std::chrono::steady_clock;
    // No limit when empty; zero only tests.
    using Timeout = std::optional<std::chrono::milliseconds>;

    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    // True when this call turned the event on.
    bool Set();
    void Reset() { set_.store(false); }
    bool IsSet() const { return set_.load(); }

    // True when the event was set within the time-out.
    bool Wait(Timeout timeout = std::nullopt) const;

    // Waits until one of the events (at most 8) is set; answers the index of the first set event
    // in list order (so an earlier event wins when several are set), or -1 when the time-out
    // passed.
    static int WaitAny(std::initializer_list<const ManualResetEvent*> events, Timeout timeout = std::nullopt);

private:
    std::atomic<bool> set_;
    mutable std::atomic<int> waiters_{0};  // threads waiting on this event
};

// One pause of a spin-wait loop.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Milliseconds in the system's convention: -1 (any negative value) waits without limit.
ManualResetEvent::Timeout TimeoutFromMilliseconds(long long milliseconds);
// Seconds as a float, truncated to whole milliseconds.
ManualResetEvent::Timeout TimeoutFromSeconds(std::optional<double> seconds);

}  // namespace launchercore
