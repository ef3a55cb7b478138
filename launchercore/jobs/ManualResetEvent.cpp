#include "launchercore/jobs/ManualResetEvent.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace launchercore {
namespace {

struct ParkingSlot {
    std::mutex lock;
    std::condition_variable wake;
};

// Single waits park on the slot of their event; waits on several events park on one shared
// slot that every watched event wakes.
constexpr size_t slotCount = 64;
std::array<ParkingSlot, slotCount> slots;
ParkingSlot multiSlot;

ParkingSlot& SlotOf(const void* event) {
    return slots[(reinterpret_cast<std::uintptr_t>(event) >> 4) % slotCount];
}

// Waits on slot until done() holds or the deadline passes. The caller has announced itself as a
// waiter before, so a Set that comes after the announcement always wakes it.
template <class Done>
void Park(ParkingSlot& slot, const ManualResetEvent::Timeout& timeout, Done done) {
    auto deadline = timeout ? ManualResetEvent::Clock::now() + *timeout : ManualResetEvent::Clock::time_point{};
    std::unique_lock guard(slot.lock);
    while (!done()) {
        if (!timeout) {
            slot.wake.wait(guard);
        } else if (slot.wake.wait_until(guard, deadline) == std::cv_status::timeout) {
            return;
        }
    }
}

constexpr int spinRounds = 100;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

void Wake(ParkingSlot& slot) {
    // Taking the lock orders this wake after a waiter's test of the flag.
    { std::lock_guard guard(slot.lock); }
    slot.wake.notify_all();
}

}  // namespace

void ManualResetEvent::Set() {
    // Testing first keeps a busy queue's repeated sets from bouncing the cache line.
    if (set_.load() || set_.exchange(true)) return;
    if (waiters_.load() > 0) Wake(SlotOf(this));
    if (multiWaiters_.load() > 0) Wake(multiSlot);
}

bool ManualResetEvent::Wait(Timeout timeout) const {
    if (set_.load()) return true;
    if (timeout && timeout->count() <= 0) return false;
    waiters_.fetch_add(1);
    Park(SlotOf(this), timeout, [this] { return set_.load(); });
    waiters_.fetch_sub(1);
    return set_.load();
}

int ManualResetEvent::WaitAny(std::initializer_list<const ManualResetEvent*> events, Timeout timeout) {
    auto firstSet = [&events] {
        int index = 0;
        for (const ManualResetEvent* e : events) {
            if (e->set_.load()) return index;
            ++index;
        }
        return -1;
    };
    int found = firstSet();
    if (found >= 0 || (timeout && timeout->count() <= 0)) return found;
    // A short spin first: a worker that runs out of work is often handed more within
    // microseconds, and then neither side needs to sleep or wake through the kernel.
    for (int spin = 0; spin < spinRounds; ++spin) {
        CpuRelax();
        if ((found = firstSet()) >= 0) return found;
    }
    for (const ManualResetEvent* e : events) e->multiWaiters_.fetch_add(1);
    Park(multiSlot, timeout, [&] { return (found = firstSet()) >= 0; });
    for (const ManualResetEvent* e : events) e->multiWaiters_.fetch_sub(1);
    return firstSet();
}

ManualResetEvent::Timeout TimeoutFromMilliseconds(long long milliseconds) {
    if (milliseconds < 0) return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

ManualResetEvent::Timeout TimeoutFromSeconds(std::optional<double> seconds) {
    if (!seconds) return std::nullopt;
    return TimeoutFromMilliseconds(static_cast<long long>(static_cast<float>(*seconds) * 1000.0f));
}

}  // namespace launchercore
