#pragma once
// A scene component: behaviour attached to one GameObject. Derive from it and override the
// messages you need; the engine calls them on the main thread:
//
//   Awake        once, when the component first exists on an active object (at AddComponent,
//                or when its object first becomes active)
//   OnEnable     each time it becomes active and enabled; OnDisable when that ends
//   Start        once, in the first frame in which it is active and enabled, before its first
//                Update
//   Update       once per frame while active and enabled
//   OnGUI        once per frame while active and enabled, after the coroutine step
//   OnDestroy    once, when its destruction takes effect (only if it was awoken)
//   OnApplicationQuit   at the player's shutdown, before objects are destroyed
//
// An exception thrown by a message is written to the player log; the frame goes on. Create
// components with GameObject::AddComponent<T>(args...); keep them as Ref<T>, never as raw
// pointers. The constructor runs before the component is attached: use Awake for set-up that
// needs GetGameObject().
//
//     class Host : public engine::Component {
//     protected:
//         void Update() override { /* once per frame, main thread */ }
//         void OnDestroy() override { /* release what it owns */ }
//     };
//     engine::Ref<Host> host = engine::GameObject::CreateHidden<Host>("Host");
//     engine::Scene::Destroy(host->GetGameObject());   // OnDestroy at the end of the frame
//
// Threads: every message and every scene call runs on the main thread. Testing a Ref (bool,
// IsDestroyed) is safe from any thread as long as that Ref object itself is not being assigned
// at the same time; guard a shared Ref with a lock.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Object.h"

namespace engine {

class GameObject;

class Component : public Object {
public:
    ~Component() override;

    Ref<GameObject> GetGameObject() const;
    // The name of the component's object.
    std::string Name() const;

    // Whether Start has run (a started component gets Update from its next frame on).
    bool HasStarted() const { return started_; }

    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, and its object active in the hierarchy.
    bool IsActiveAndEnabled() const;

    // The first component of type T on the same object.
    template <class T>
    Ref<T> GetComponent() const;
    // The first component of type T on this object or its nearest ancestor that has one;
    // inactive objects count only with includeInactive.
    template <class T>
    Ref<T> GetComponentInParent(bool includeInactive = false) const;

    // A handle to this component as its own type.
    template <class T>
    Ref<T> Self() {
        return Ref<T>(std::dynamic_pointer_cast<T>(shared_from_this()));
    }

    // Starts a routine owned by this component and runs its first step now. On an inactive
    // object nothing runs: the call is logged and answers a handle that is not running.
    CoroutineHandle StartCoroutine(std::unique_ptr<IEnumerator> routine);
    template <class E>
        requires std::derived_from<std::remove_cvref_t<E>, IEnumerator> && (!std::is_lvalue_reference_v<E>)
    CoroutineHandle StartCoroutine(E&& routine) {
        return StartCoroutine(std::make_unique<std::remove_cvref_t<E>>(std::move(routine)));
    }
    void StopCoroutine(const CoroutineHandle& routine);
    void StopAllCoroutines();

protected:
    Component() = default;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnGUI() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}
    // The object (or one of its ancestors) was moved below another parent.
    virtual void OnTransformParentChanged() {}

private:
    friend class Scene;
    friend class GameObject;
    friend class Player;

    void Step(const std::shared_ptr<CoroutineHandle::State>& state);
    void StepCoroutines(uint64_t frame);

    std::weak_ptr<GameObject> owner_;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enableDelivered_ = false;
    bool started_ = false;
    std::vector<std::shared_ptr<CoroutineHandle::State>> routines_;
};

}  // namespace engine

#include "engine/GameObject.h"

template <class T>
engine::Ref<T> engine::Component::GetComponent() const {
    auto owner = owner_.lock();
    return owner ? owner->template GetComponent<T>() : Ref<T>();
}

template <class T>
engine::Ref<T> engine::Component::GetComponentInParent(bool includeInactive) const {
    for (auto object = GetGameObject(); object; object = object->Parent()) {
        if (!includeInactive && !object->ActiveInHierarchy()) continue;
        if (auto found = object->template GetComponent<T>()) return found;
    }
    return {};
}
