/*
 * Keeps the tree of scene objects: a parent holds its children and components by shared_ptr while
 * the links upward are weak, so ownership runs one way. Activity in the hierarchy is not stored
 * but worked out by walking up the ancestors. SetActive and SetParent therefore take that answer
 * before and after their edit and report to Scene only when it differs. Scene also takes in the
 * objects without a parent and delivers the component messages.
 */
#include "engine/GameObject.h"

#include <stdexcept>

#include "engine/Scene.h"

namespace engine {
namespace {

// An empty Ref, as opposed to one whose target has been destroyed.
bool NeverSet(const Ref<GameObject>& ref) {
    const std::weak_ptr<GameObject> empty;
    // An expired weak_ptr still refers to its control block, so it orders differently from an
    // empty one; when neither orders before the other, ref has no control block at all.
    return !ref.Weak().owner_before(empty) && !empty.owner_before(ref.Weak());
}

}  // namespace

Ref<GameObject> GameObject::Create(std::string name, Ref<GameObject> parent) {
    Scene::CheckMainThread("GameObject::Create");
    auto object = std::make_shared<GameObject>(std::move(name));
    Scene::MarkChanged();
    if (GameObject* owner = parent.Get()) {
        object->parent_ = std::static_pointer_cast<GameObject>(owner->shared_from_this());
        owner->children_.push_back(object);
    } else if (NeverSet(parent)) {
        Scene::AddRoot(object);
    } else {
        throw MissingReferenceError("the parent object has been destroyed");
    }
    return Ref<GameObject>(object);
}

bool GameObject::ActiveInHierarchy() const {
    if (!active_ || IsDestroyed()) return false;
    for (auto parent = parent_.lock(); parent; parent = parent->parent_.lock())
        if (!parent->active_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    Scene::CheckMainThread("GameObject::SetActive");
    if (active_ == active) return;
    Scene::MarkChanged();
    bool before = ActiveInHierarchy();
    active_ = active;
    // Below an inactive ancestor both answers are false, so only the object's own flag changes and
    // nothing is reported.
    if (ActiveInHierarchy() != before) Scene::ActivationChanged(*this, !before);
}

Ref<GameObject> GameObject::Parent() const { return Ref<GameObject>(parent_.lock()); }

void GameObject::SetParent(Ref<GameObject> parent) {
    Scene::CheckMainThread("GameObject::SetParent");
    auto newParent = parent.Weak().lock();
    // The walk starts at the new parent itself, so moving an object below itself is refused just
    // like moving it below a descendant. It runs before Detach, so a refusal leaves the tree as it
    // was.
    for (auto p = newParent; p; p = p->parent_.lock())
        if (p.get() == this) throw std::invalid_argument("an object cannot be moved below itself");
    bool before = ActiveInHierarchy();
    Scene::MarkChanged();
    auto self = Scene::Detach(*this);
    if (newParent) {
        parent_ = newParent;
        newParent->children_.push_back(self);
    } else {
        Scene::AddRoot(self);
    }
    if (ActiveInHierarchy() != before) Scene::ActivationChanged(*this, !before);
    Scene::ParentChanged(*this);
}

std::string GameObject::Path() const {
    std::string path = name_;
    for (auto parent = parent_.lock(); parent; parent = parent->parent_.lock()) path = parent->name_ + "/" + path;
    return path;
}

std::vector<Ref<GameObject>> GameObject::Children() const {
    std::vector<Ref<GameObject>> children;
    for (const auto& child : children_)
        if (!child->IsDestroyed()) children.emplace_back(child);
    return children;
}

std::vector<Ref<Component>> GameObject::Components() const {
    std::vector<Ref<Component>> components;
    for (const auto& component : components_)
        if (!component->IsDestroyed()) components.emplace_back(component);
    return components;
}

Ref<Component> GameObject::Attach(std::shared_ptr<Component> component) {
    Scene::CheckMainThread("GameObject::AddComponent");
    if (IsDestroyed()) throw MissingReferenceError("cannot add a component to a destroyed object");
    component->owner_ = std::static_pointer_cast<GameObject>(shared_from_this());
    components_.push_back(component);
    Scene::MarkChanged();
    if (ActiveInHierarchy()) {
        component->awoken_ = true;
        Scene::Deliver(*component, &Component::Awake, "Awake");
        // Awake may have disabled, deactivated or destroyed the component, or already led to its
        // OnEnable, so every condition is read after it. The flag is set before the call, so code
        // run by OnEnable already sees it.
        if (component->enabled_ && !component->enableDelivered_ && ActiveInHierarchy() && !component->IsDestroyed()) {
            component->enableDelivered_ = true;
            Scene::Deliver(*component, &Component::OnEnable, "OnEnable");
        }
    }
    return Ref<Component>(component);
}

}  // namespace engine
