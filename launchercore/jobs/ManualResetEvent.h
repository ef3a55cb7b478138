#pragma once
// A manual-reset event: once set it stays set, releasing every waiter, until reset. Waiting
// threads park on a small shared table of mutexes and condition variables, so an event itself
// is two atomics and costs nothing to create.
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <optional>

namespace launchercore {

class ManualResetEvent {
public:
    using Clock = std::chrono::steady_clock;
    // No limit when empty; zero only tests.
    using Timeout = std::optional<std::chrono::milliseconds>;

    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset() { set_.store(false); }
    bool IsSet() const { return set_.load(); }

    // True when the event was set within the time-out.
    bool Wait(Timeout timeout = std::nullopt) const;

    // Waits until one of the events is set; answers the index of the first set event in list
    // order (so an earlier event wins when several are set), or -1 when the time-out passed.
    static int WaitAny(std::initializer_list<const ManualResetEvent*> events, Timeout timeout = std::nullopt);

private:
    std::atomic<bool> set_;
    mutable std::atomic<int> waiters_{0};       // threads in Wait on this event
    mutable std::atomic<int> multiWaiters_{0};  // threads in WaitAny that include this event
};

// Milliseconds in the system's convention: -1 (any negative value) waits without limit.
ManualResetEvent::Timeout TimeoutFromMilliseconds(long long milliseconds);
// Seconds as a float, truncated to whole milliseconds.
ManualResetEvent::Timeout TimeoutFromSeconds(std::optional<double> seconds);

}  // namespace launchercore
