/*
 * Sends a component its enable and disable events and runs its coroutines. StartCoroutine takes
 * the first step at once; later steps come from StepCoroutines, and both go through Step. The list
 * routines_ owns the state of unfinished routines, while a handle must first lock its reference,
 * so stopping a finished routine has no effect.
 */
#include "engine/Component.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/Time.h"

namespace engine {
namespace {

template <class State>
void Forget(std::vector<std::shared_ptr<State>>& routines, const State* state) {
    auto it = std::find_if(routines.begin(), routines.end(), [&](const auto& r) { return r.get() == state; });
    if (it != routines.end()) routines.erase(it);
}

}  // namespace

Component::~Component() = default;

Ref<GameObject> Component::GetGameObject() const { return Ref<GameObject>(owner_.lock()); }

std::string Component::Name() const {
    auto owner = owner_.lock();
    return owner ? owner->Name() : std::string();
}

void Component::SetEnabled(bool enabled) {
    Scene::CheckMainThread("Component::SetEnabled");
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Scene::MarkChanged();
    auto owner = owner_.lock();
    if (!owner || !owner->ActiveInHierarchy() || IsDestroyed()) return;
    // enableDelivered_ keeps the same event from going out twice in a row. It changes before the
    // call, so a handler that calls SetEnabled again sees the new state.
    if (enabled && !enableDelivered_) {
        enableDelivered_ = true;
        Scene::Deliver(*this, &Component::OnEnable, "OnEnable");
    } else if (!enabled && enableDelivered_) {
        enableDelivered_ = false;
        Scene::Deliver(*this, &Component::OnDisable, "OnDisable");
    }
}

bool Component::IsActiveAndEnabled() const {
    auto owner = owner_.lock();
    return enabled_ && !IsDestroyed() && owner && owner->ActiveInHierarchy();
}

CoroutineHandle Component::StartCoroutine(std::unique_ptr<IEnumerator> routine) {
    Scene::CheckMainThread("StartCoroutine");
    if (!routine) throw std::invalid_argument("StartCoroutine needs a routine");
    auto owner = owner_.lock();
    if (IsDestroyRequested() || !owner || !owner->ActiveInHierarchy()) {
        Debug::LogError("a coroutine cannot start on '" + Name() + "': its object is inactive or destroyed");
        return {};
    }
    auto state = std::make_shared<CoroutineHandle::State>();
    state->body = std::move(routine);
    // Listed before the first step, since Step takes a routine that ends at once off this list.
    routines_.push_back(state);
    Step(state);
    return CoroutineHandle(state);
}

void Component::StopCoroutine(const CoroutineHandle& routine) {
    if (auto state = routine.state_.lock()) {
        // StepCoroutines may be walking a copy that still holds this state; the cleared flag makes
        // it skip the routine.
        state->running = false;
        Forget(routines_, state.get());
    }
}

void Component::StopAllCoroutines() {
    // Release outside the member list: a routine's destructors may start or stop others.
    auto stopped = std::exchange(routines_, {});
    for (const auto& state : stopped) state->running = false;
}

void Component::Step(const std::shared_ptr<CoroutineHandle::State>& state) {
    // The caller holds `state`, so a routine that stops itself is released only after its step.
    bool more = false;
    try {
        more = state->body->MoveNext();
        if (more) state->waiting = state->body->Current();
    } catch (const std::exception& e) {
        Debug::LogError("a coroutine on '" + Name() + "' failed: " + e.what());
    } catch (...) {
        Debug::LogError("a coroutine on '" + Name() + "' failed");
    }
    // A routine that yields in frame 10 is passed over by StepCoroutines(10) and can go on in
    // frame 11.
    state->yieldFrame = Time::FrameCount();
    // The body may have stopped itself during MoveNext. If MoveNext throws, more is still false
    // and the routine ends.
    if (!more || !state->running) {
        state->running = false;
        Forget(routines_, state.get());
    }
}

void Component::StepCoroutines(uint64_t frame) {
    // The copy lets a step add or remove routines without invalidating the loop.
    for (auto routines = routines_; const auto& state : routines) {
        if (!state->running || frame <= state->yieldFrame) continue;
        if (state->waiting.operation && !state->waiting.operation->IsDone()) continue;
        Step(state);
    }
}

}  // namespace engine
