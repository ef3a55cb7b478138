/*
 * Drives a C++20 coroutine through the IEnumerator interface: MoveNext resumes the frame up to its
 * next co_yield, and Current then reads what the promise stored.
 */
#include "engine/Coroutine.h"

#include <utility>

namespace engine {

Coroutine& Coroutine::operator=(Coroutine&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

Coroutine::~Coroutine() {
    if (handle_) handle_.destroy();
}

bool Coroutine::MoveNext() {
    if (!handle_ || handle_.done()) return false;
    handle_.resume();
    // An escaped exception leaves the frame done; taking it out of the promise rethrows it once,
    // and later calls return false.
    if (auto error = std::exchange(handle_.promise().error, nullptr)) std::rethrow_exception(error);
    return !handle_.done();
}

YieldInstruction Coroutine::Current() const { return handle_ ? handle_.promise().current : YieldInstruction{}; }

bool CoroutineHandle::IsRunning() const {
    auto state = state_.lock();
    return state && state->running;
}

}  // namespace engine
