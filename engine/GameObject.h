#pragma once
// A scene object: a name, an active flag, a parent and children, and its components. The
// scene owns it; code keeps Ref<GameObject>. Every call here is main-thread only.
//
// An object is active in the hierarchy when it and all its ancestors are active; only then do
// its components get messages and run coroutines. Deactivating an object stops the routines of
// its components (and of its descendants').
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/RectTransform.h"

namespace engine {

class Component;

class GameObject final : public Object {
public:
    // A new active object at the root of the loaded scene, or below the parent.
    static Ref<GameObject> Create(std::string name, Ref<GameObject> parent = nullptr);
    // A new hidden object (kept out of the hierarchy a user sees) with one component. It is
    // otherwise ordinary: found by Scene::FindFirstObjectByType, destroyed with its scene.
    template <class T, class... Args>
    static Ref<T> CreateHidden(std::string name, Args&&... args);

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool ActiveSelf() const { return active_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    bool IsHidden() const { return hidden_; }
    void SetHidden(bool hidden) { hidden_ = hidden; }

    Ref<GameObject> Parent() const;
    // Moves the object below another one (nullptr: to the root of the scene).
    void SetParent(Ref<GameObject> parent);
    std::vector<Ref<GameObject>> Children() const;

    // Creates the component, attaches it, and (on an active object) calls its Awake and OnEnable.
    template <class T, class... Args>
    Ref<T> AddComponent(Args&&... args);
    template <class T>
    Ref<T> GetComponent() const;
    std::vector<Ref<Component>> Components() const;

    // Where the object lies on its canvas.
    RectTransform& Transform() { return transform_; }
    const RectTransform& Transform() const { return transform_; }
    // The path of names from the root, '/' between them ("Launcher/Panel/Button").
    std::string Path() const;

    // Not for use: objects are made by Create. Public only for std::make_shared.
    explicit GameObject(std::string name) : name_(std::move(name)), transform_(*this) {}

private:
    friend class Scene;
    friend class Component;

    Ref<Component> Attach(std::shared_ptr<Component> component);

    std::string name_;
    bool active_ = true;
    bool hidden_ = false;
    bool keepOnLoad_ = false;
    std::weak_ptr<GameObject> parent_;
    std::vector<std::shared_ptr<GameObject>> children_;
    std::vector<std::shared_ptr<Component>> components_;
    RectTransform transform_;
};

}  // namespace engine

#include "engine/Component.h"

template <class T, class... Args>
engine::Ref<T> engine::GameObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
    auto component = std::make_shared<T>(std::forward<Args>(args)...);
    Attach(component);
    return Ref<T>(component);
}

template <class T>
engine::Ref<T> engine::GameObject::GetComponent() const {
    for (const auto& component : components_) {
        if (component->IsDestroyed()) continue;
        if (auto typed = std::dynamic_pointer_cast<T>(component)) return Ref<T>(typed);
    }
    return {};
}

template <class T, class... Args>
engine::Ref<T> engine::GameObject::CreateHidden(std::string name, Args&&... args) {
    Ref<GameObject> object = Create(std::move(name));
    object->SetHidden(true);
    return object->AddComponent<T>(std::forward<Args>(args)...);
}
