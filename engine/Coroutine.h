#pragma once
// Coroutines: routines that a component runs on the main thread, one step at a time.
//
// A routine is an IEnumerator. The engine calls MoveNext once when the routine is started
// (Component::StartCoroutine) and then once per frame, in the frame's coroutine step, as long
// as MoveNext answers true. What Current() holds after a step decides when the next step runs:
//   - an empty YieldInstruction (co_yield nullptr): in the next frame;
//   - an AsyncOperation (co_yield request->SendWebRequest()): in the first frame after it is
//     done (never in the frame in which it was yielded).
// A routine stops when it returns, when StopCoroutine is called, or when its component's
// object is destroyed or deactivated. An exception thrown by a step is written to the player
// log and ends that routine only.
//
// Hand-written state machines implement IEnumerator directly; everything else uses Coroutine:
//
//     engine::Coroutine Fetch(std::string url) {
//         auto request = engine::WebRequest::Get(url);
//         co_yield request->SendWebRequest();
//         ...
//     }
//     StartCoroutine(Fetch(url));
#include <concepts>
#include <cstdint>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace engine {

// Something a routine can wait for.
class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    virtual bool IsDone() const = 0;
};

// What a routine yields: nothing (the next frame) or an operation to wait for.
struct YieldInstruction {
    YieldInstruction() = default;
    YieldInstruction(std::nullptr_t) {}
    template <class Op>
        requires std::derived_from<Op, AsyncOperation>
    YieldInstruction(std::shared_ptr<Op> op) : operation(std::move(op)) {}

    std::shared_ptr<AsyncOperation> operation;
};

class IEnumerator {
public:
    virtual ~IEnumerator() = default;
    // Runs the next step; false when the routine has ended.
    virtual bool MoveNext() = 0;
    // The value the last step yielded.
    virtual YieldInstruction Current() const = 0;
};

// A C++20 coroutine as an IEnumerator. Move-only; it owns its frame.
class Coroutine final : public IEnumerator {
public:
    struct promise_type {
        YieldInstruction current;
        std::exception_ptr error;

        Coroutine get_return_object() { return Coroutine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(YieldInstruction value) {
            current = std::move(value);
            return {};
        }
        void return_void() { current = {}; }
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Coroutine(Coroutine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Coroutine& operator=(Coroutine&& other) noexcept;
    ~Coroutine() override;

    bool MoveNext() override;
    YieldInstruction Current() const override;

private:
    explicit Coroutine(Handle handle) : handle_(handle) {}
    Handle handle_;
};

// The engine's handle of a started routine.
class CoroutineHandle {
public:
    CoroutineHandle() = default;
    // True while the routine has neither ended nor been stopped.
    bool IsRunning() const;

private:
    friend class Component;
    struct State;
    explicit CoroutineHandle(std::weak_ptr<State> state) : state_(std::move(state)) {}
    std::weak_ptr<State> state_;
};

struct CoroutineHandle::State {
    std::unique_ptr<IEnumerator> body;
    YieldInstruction waiting;
    uint64_t yieldFrame = 0;  // frame of the last step; the next one runs in a later frame
    bool running = true;
};

}  // namespace engine
