/*
 * Owns the tree of game objects and controls their life cycle. Destroy and LoadScene only record a
 * request; the frame loop applies loads at the start of a frame through ProcessPendingLoad and
 * destructions at its end through ProcessPendingDestroys. Activation and destruction send their
 * messages through Deliver, which logs exceptions. Since such a message may change the tree, the
 * loops that send them run over copies of the lists, and shared pointers keep objects alive
 * meanwhile. The shared state has no lock; many entry points check for the main thread instead.
 */
#include "engine/Scene.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "engine/Debug.h"

namespace engine {
namespace {

struct SceneState {
    std::vector<std::shared_ptr<GameObject>> roots;
    // Objects and components whose destruction takes effect at the end of the frame.
    std::vector<std::shared_ptr<Object>> pendingDestroys;
    std::map<std::string, std::function<void()>> scenes;
    std::optional<std::string> pendingLoad;
    std::string activeScene;
    // The revision rises with reported changes, the generation only when DestroyAll empties
    // everything. Comparing a remembered number with the current one shows whether something
    // happened in between.
    uint64_t revision = 1, generation = 1;
};

SceneState& State() {
    // Created on first use, so it is ready even for calls made during static initialisation.
    static SceneState state;
    return state;
}

void CollectActive(const std::shared_ptr<GameObject>& object, std::vector<std::shared_ptr<Component>>& out);

// Compares addresses and does nothing when the item is absent. Erasing may release the last
// reference, so the caller must hold its own while it still uses the item.
template <class T>
void EraseOne(std::vector<std::shared_ptr<T>>& list, const T* item) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == item; });
    if (it != list.end()) list.erase(it);
}

}  // namespace

// On Linux the main thread's id equals the process id.
bool Scene::IsMainThread() { return ::gettid() == ::getpid(); }

void Scene::CheckMainThread(const char* call) {
    if (!IsMainThread()) throw MainThreadError(std::string(call) + " can only be called from the main thread");
}

// A reference whose target is gone locks to null, which RequestDestroy ignores.
void Scene::Destroy(const Ref<GameObject>& object) { RequestDestroy(object.Weak().lock()); }
void Scene::Destroy(const Ref<Component>& component) { RequestDestroy(component.Weak().lock()); }

void Scene::DestroyImmediate(const Ref<GameObject>& object) {
    CheckMainThread("DestroyImmediate");
    if (auto target = object.Weak().lock()) DestroyNow(*target);
}

void Scene::DestroyImmediate(const Ref<Component>& component) {
    CheckMainThread("DestroyImmediate");
    if (auto target = component.Weak().lock()) DestroyNow(*target);
}

// Repeated requests are dropped, so a target is queued once. A marked GameObject leaves the
// collected component lists at once, together with its children, but OnDisable and OnDestroy wait
// for ProcessPendingDestroys.
void Scene::RequestDestroy(std::shared_ptr<Object> target) {
    CheckMainThread("Destroy");
    if (!target || target->IsDestroyRequested()) return;
    target->destroyRequested_ = true;
    State().pendingDestroys.push_back(std::move(target));
}

// The mark goes on the topmost ancestor because a scene load looks only at roots; the whole tree
// around the object is therefore kept.
void Scene::DontDestroyOnLoad(const Ref<GameObject>& object) {
    CheckMainThread("DontDestroyOnLoad");
    auto root = object.Weak().lock();
    if (!root) return;
    while (auto parent = root->parent_.lock()) root = parent;
    root->keepOnLoad_ = true;
}

void Scene::RegisterScene(const std::string& name, std::function<void()> build) {
    CheckMainThread("RegisterScene");
    // Registering a name again replaces its builder.
    State().scenes[name] = std::move(build);
}

void Scene::LoadScene(const std::string& name) {
    CheckMainThread("LoadScene");
    // Checked here so that the caller gets the error, not the later frame that does the loading.
    if (!State().scenes.count(name)) throw std::invalid_argument("no scene named '" + name + "' is registered");
    // Only the last request before the next frame counts.
    State().pendingLoad = name;
}

std::string Scene::ActiveSceneName() { return State().activeScene; }

std::vector<Ref<GameObject>> Scene::RootObjects() {
    CheckMainThread("RootObjects");
    std::vector<Ref<GameObject>> roots;
    for (const auto& root : State().roots)
        if (!root->IsDestroyed()) roots.emplace_back(root);
    return roots;
}

// Objects marked to survive loads go as well. The registered builders are also forgotten, so
// LoadScene throws for every name until scenes are registered again.
void Scene::DestroyAll() {
    CheckMainThread("DestroyAll");
    auto& state = State();
    state.pendingLoad.reset();
    // Runs over a copy, because destroying a root removes it from state.roots.
    for (auto roots = state.roots; const auto& root : roots) DestroyNow(*root);
    // Cleared after the roots, so requests made by their OnDisable or OnDestroy are dropped too.
    state.pendingDestroys.clear();
    state.scenes.clear();
    state.activeScene.clear();
    ++state.generation;
    ++state.revision;
}

uint64_t Scene::Revision() { return State().revision; }
void Scene::MarkChanged() { ++State().revision; }
uint64_t Scene::Generation() { return State().generation; }

namespace {

void CollectActive(const std::shared_ptr<GameObject>& object, std::vector<std::shared_ptr<Component>>& out) {
    Scene::CollectAll(object, out, true);
}

}  // namespace

// Includes components on inactive objects, provided they were active once and got their Awake.
std::vector<std::shared_ptr<Component>> Scene::AwokenComponents() {
    std::vector<std::shared_ptr<Component>> out = AllComponents();
    std::erase_if(out, [](const auto& component) { return !component->awoken_; });
    return out;
}

std::vector<std::shared_ptr<Component>> Scene::ActiveComponents() {
    std::vector<std::shared_ptr<Component>> out;
    for (auto roots = State().roots; const auto& root : roots) CollectActive(root, out);
    return out;
}

// Depth first, with an object's own components before those of its children. Returning early
// leaves out the whole subtree, so with activeOnly an active child below an inactive parent is not
// collected.
void Scene::CollectAll(const std::shared_ptr<GameObject>& object, std::vector<std::shared_ptr<Component>>& out, bool activeOnly) {
    if (object->IsDestroyRequested() || object->IsDestroyed() || (activeOnly && !object->active_)) return;
    for (const auto& component : object->components_)
        if (!component->IsDestroyed()) out.push_back(component);
    for (const auto& child : object->children_) CollectAll(child, out, activeOnly);
}

std::vector<std::shared_ptr<Component>> Scene::AllComponents() {
    std::vector<std::shared_ptr<Component>> out;
    for (auto roots = State().roots; const auto& root : roots) CollectAll(root, out, false);
    return out;
}

// Tells the object's components first and then every level below, since a new parent higher up
// changes the ancestors of all descendants.
void Scene::ParentChanged(GameObject& object) {
    auto keep = object.shared_from_this();
    for (auto components = object.components_; const auto& component : components)
        if (!component->IsDestroyed()) Deliver(*component, &Component::OnTransformParentChanged, "OnTransformParentChanged");
    for (auto children = object.children_; const auto& child : children)
        if (!child->IsDestroyed()) ParentChanged(*child);
}

void Scene::AddRoot(std::shared_ptr<GameObject> object) { State().roots.push_back(std::move(object)); }

// Afterwards neither a parent nor the root list holds the object. The returned pointer may be its
// last owner, so the caller must keep it to attach the object elsewhere.
std::shared_ptr<GameObject> Scene::Detach(GameObject& object) {
    auto self = std::static_pointer_cast<GameObject>(object.shared_from_this());
    if (auto parent = object.parent_.lock()) {
        EraseOne(parent->children_, &object);
    } else {
        EraseOne(State().roots, &object);
    }
    object.parent_.reset();
    return self;
}

// Exceptions end here, so one failing component cannot cut short a pass over the others or a
// destruction half done.
void Scene::Deliver(Component& component, void (Component::*message)(), const char* name) {
    try {
        (component.*message)();
    } catch (const std::exception& e) {
        Debug::LogError(std::string(name) + " of a component on '" + component.Name() + "' failed: " + e.what());
    } catch (...) {
        Debug::LogError(std::string(name) + " of a component on '" + component.Name() + "' failed");
    }
}

// Waking a component sends Awake once in its life and then OnEnable; deactivation sends OnDisable
// only where OnEnable went out before, so the two stay paired. Both directions go from parent to
// children.
void Scene::ActivationChanged(GameObject& object, bool active) {
    auto keep = object.shared_from_this();
    for (auto components = object.components_; const auto& component : components) {
        if (component->IsDestroyed()) continue;
        if (active) {
            if (!component->awoken_) {
                // Set before the message, so a nested activation from within Awake does not send
                // it twice.
                component->awoken_ = true;
                Deliver(*component, &Component::Awake, "Awake");
            }
            // Asked again after Awake, which may itself have disabled the component or deactivated
            // the object.
            if (component->enabled_ && !component->enableDelivered_ && object.ActiveInHierarchy()) {
                component->enableDelivered_ = true;
                Deliver(*component, &Component::OnEnable, "OnEnable");
            }
        } else {
            if (component->enableDelivered_) {
                component->enableDelivered_ = false;
                Deliver(*component, &Component::OnDisable, "OnDisable");
            }
            // Coroutines stop even on a disabled component, which gets no OnDisable.
            component->StopAllCoroutines();
        }
    }
    // A child switched off by itself stays inactive whatever its parent does, so its subtree is
    // skipped.
    for (auto children = object.children_; const auto& child : children)
        if (child->active_ && !child->IsDestroyed()) ActivationChanged(*child, active);
}

void Scene::DestroyNow(Component& component) {
    if (component.IsDestroyed()) return;
    MarkChanged();
    // The erase at the end may drop the owner's reference; this one keeps the component valid
    // until the function returns.
    auto keep = component.shared_from_this();
    component.destroyRequested_ = true;
    if (component.enableDelivered_) {
        component.enableDelivered_ = false;
        Deliver(component, &Component::OnDisable, "OnDisable");
    }
    component.StopAllCoroutines();
    // A component that never woke gets no OnDestroy, as there is no Awake to match.
    if (component.awoken_) Deliver(component, &Component::OnDestroy, "OnDestroy");
    // Set only after the messages, so during OnDisable and OnDestroy the component does not yet
    // count as destroyed.
    component.destroyed_ = true;
    if (auto owner = component.owner_.lock()) EraseOne(owner->components_, &component);
}

void Scene::DestroyNow(GameObject& object) {
    if (object.IsDestroyed()) return;
    MarkChanged();
    auto keep = object.shared_from_this();
    object.destroyRequested_ = true;
    // Components go before children, and the object is detached last, so their OnDestroy still
    // finds it in its place in the tree.
    for (auto components = object.components_; const auto& component : components) DestroyNow(*component);
    for (auto children = object.children_; const auto& child : children) DestroyNow(*child);
    Detach(object);
    object.destroyed_ = true;
}

void Scene::ProcessPendingLoad() {
    auto& state = State();
    if (!state.pendingLoad) return;
    // The request is taken out before anything runs, so a LoadScene called by an OnDestroy or by
    // the builder is kept for the next frame.
    std::string name = *std::exchange(state.pendingLoad, std::nullopt);
    for (auto roots = state.roots; const auto& root : roots)
        if (!root->keepOnLoad_) DestroyNow(*root);
    // Set before building, so the builder already sees the new name.
    state.activeScene = name;
    try {
        state.scenes.at(name)();
    } catch (const std::exception& e) {
        // Objects built before the failure stay, and the scene remains the active one.
        Debug::LogError("building scene '" + name + "' failed: " + e.what());
    }
}

void Scene::ProcessPendingDestroys() {
    auto& state = State();
    // OnDestroy may request further destructions; they take effect in this same pass.
    for (int round = 0; round < 100 && !state.pendingDestroys.empty(); ++round) {
        // The batch is swapped out, so requests made during this round land in an empty list and
        // form the next one. After 100 rounds the rest waits for the next call, which keeps
        // objects that keep requesting destructions from hanging the frame.
        auto batch = std::exchange(state.pendingDestroys, {});
        for (const auto& target : batch) {
            if (auto object = std::dynamic_pointer_cast<GameObject>(target)) {
                // A target already destroyed, for example along with its parent earlier in the
                // batch, is ignored by DestroyNow.
                DestroyNow(*object);
            } else if (auto component = std::dynamic_pointer_cast<Component>(target)) {
                DestroyNow(*component);
            }
        }
    }
}

}  // namespace engine
