#pragma once
// A routine: a resumable step sequence written as a C++ coroutine. Its body co_yields
// ThreadSwitch values to move between a worker and the worker's target queue, jobs to wait for
// them, and anything else as a plain step. The stepping code only sees MoveNext and Current, so a
// routine can be advanced on one thread and then on another.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace launchercore {

class Job;
class JobQueue;

// What a routine yields to continue on its worker's target queue (Target 0) or back on the
// worker (Target 1). Any other Target switches nothing.
struct ThreadSwitch {
    int Target = 0;

    static const ThreadSwitch ToTargetQueue;
    static const ThreadSwitch ToWorker;
};

// The current value of a routine: a plain step (monostate), a job to wait for, or a switch.
using RoutineValue = std::variant<std::monostate, std::shared_ptr<Job>, ThreadSwitch>;

class Routine {
public:
    struct promise_type {
        RoutineValue current;
        std::exception_ptr failure;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() { failure = std::current_exception(); }

        std::suspend_always yield_value(ThreadSwitch value) noexcept {
            current = value;
            return {};
        }
        template <class J>
            requires std::is_base_of_v<Job, J>
        std::suspend_always yield_value(std::shared_ptr<J> job) noexcept {
            current = std::shared_ptr<Job>(std::move(job));
            return {};
        }
        template <class Other>
        std::suspend_always yield_value(Other&&) noexcept {
            current = std::monostate{};
            return {};
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Routine() { Destroy(); }

    // Runs the next step. False when the routine has no next value (it finished or failed
    // before); a failure of the step is rethrown here, after which the routine is finished.
    bool MoveNext();
    // The value the last step yielded (a plain step before the first advance and at the end).
    const RoutineValue& Current() const;
    bool IsValid() const { return static_cast<bool>(handle_); }
    // True once a step has failed.
    bool Failed() const { return failed_; }

private:
    explicit Routine(Handle handle) : handle_(handle) {}
    void Destroy() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
    bool failed_ = false;
};

// Where and how one stepping of a routine goes on; jobs and worker threads fill it in.
struct RoutineSite {
    bool onWorker = false;                  // the calling thread is a worker thread
    std::shared_ptr<JobQueue> targetQueue;  // where yielded jobs and ToTargetQueue go
    std::function<bool()> stopRequested;    // tested after every step
    std::function<void(Routine&)> resume;   // steps on, on the target thread, inside a continuation
    std::function<void()> continuationFailed;  // a step on the target thread failed or was dropped
};

// Steps the routine on the calling thread until it finishes, is stopped, or (on the target
// thread) switches back to the worker.
void StepRoutine(Routine& routine, const RoutineSite& site);

}  // namespace launchercore
