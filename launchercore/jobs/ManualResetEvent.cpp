#include "launchercore/jobs/ManualResetEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace launchercore {
namespace {

// Each waiting thread sleeps on its own parker, so a Set wakes exactly the threads that wait on
// that event, never everyone who waits on some event. A parker is one futex word: an unpark of a
// thread that is not asleep costs no system call, and a wake is one.
struct Parker {
    static constexpr int parked = -1, empty = 0, unparked = 1;
    std::atomic<int> state{empty};

    void Unpark() {
        if (state.exchange(unparked) == parked) Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
    }
    // False when the deadline passed first. An unpark before the park is kept for it.
    bool Park(const std::optional<ManualResetEvent::Clock::time_point>& deadline) {
        if (state.fetch_sub(1) == unparked) return true;  // consumed: now empty
        timespec until{};
        if (deadline) {
            auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
            until.tv_sec = static_cast<time_t>(since / 1000000000);
            until.tv_nsec = static_cast<long>(since % 1000000000);
        }
        for (;;) {
            // The monotonic clock, as the steady clock; an absolute deadline survives spurious
            // wakes.
            Futex(FUTEX_WAIT_BITSET_PRIVATE, parked, deadline ? &until : nullptr);
            int expected = unparked;
            if (state.compare_exchange_strong(expected, empty)) return true;
            if (deadline && ManualResetEvent::Clock::now() >= *deadline) {
                return state.exchange(empty) == unparked;  // an unpark may have come just now
            }
        }
    }

private:
    void Futex(int op, int value, const timespec* until) {
        ::syscall(SYS_futex, reinterpret_cast<int*>(&state), op, value, until, nullptr, FUTEX_BITSET_MATCH_ANY);
    }
};

thread_local Parker parker;

// One waiter on one event, linked into the list of the event's slot.
struct Registration {
    const ManualResetEvent* event;
    Parker* parker;
    Registration* prev = nullptr;
    Registration* next = nullptr;
};

// Registrations live in a small table of lists chosen by the event's address, so an event
// itself stays two atomics.
struct Slot {
    std::mutex lock;
    Registration* head = nullptr;  // under lock
};
constexpr size_t slotCount = 64;
std::array<Slot, slotCount> slots;

Slot& SlotOf(const ManualResetEvent* event) {
    return slots[(reinterpret_cast<std::uintptr_t>(event) >> 4) % slotCount];
}

void Link(Registration& r) {
    Slot& slot = SlotOf(r.event);
    std::lock_guard guard(slot.lock);
    r.next = slot.head;
    if (slot.head) slot.head->prev = &r;
    slot.head = &r;
}

void Unlink(Registration& r) {
    Slot& slot = SlotOf(r.event);
    std::lock_guard guard(slot.lock);
    if (r.prev) {
        r.prev->next = r.next;
    } else {
        slot.head = r.next;
    }
    if (r.next) r.next->prev = r.prev;
}


constexpr int spinRounds = 100;
constexpr size_t maxEvents = 8;

}  // namespace

bool ManualResetEvent::Set() {
    // Testing first keeps a busy queue's repeated sets from bouncing the cache line.
    if (set_.load() || set_.exchange(true)) return false;
    if (waiters_.load() == 0) return true;
    Slot& slot = SlotOf(this);
    std::lock_guard guard(slot.lock);
    for (Registration* r = slot.head; r; r = r->next) {
        if (r->event == this) r->parker->Unpark();
    }
    return true;
}

bool ManualResetEvent::Wait(Timeout timeout) const { return WaitAny({this}, timeout) == 0; }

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
    // A short spin first: an event is often set within microseconds, and then neither side
    // needs the kernel.
    for (int spin = 0; spin < spinRounds; ++spin) {
        CpuRelax();
        if ((found = firstSet()) >= 0) return found;
    }
    std::optional<Clock::time_point> deadline;
    if (timeout) deadline = Clock::now() + *timeout;
    if (events.size() > maxEvents) throw std::invalid_argument("WaitAny: too many events");
    std::array<Registration, maxEvents> registrations;
    size_t count = 0;
    for (const ManualResetEvent* e : events) {
        registrations[count] = Registration{e, &parker};
        Link(registrations[count++]);
        // Announced after linking: a Set that sees the count finds the registration.
        e->waiters_.fetch_add(1);
    }
    while ((found = firstSet()) < 0) {
        if (!parker.Park(deadline)) break;
    }
    for (size_t i = 0; i < count; ++i) {
        registrations[i].event->waiters_.fetch_sub(1);
        Unlink(registrations[i]);
    }
    return found >= 0 ? found : firstSet();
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
