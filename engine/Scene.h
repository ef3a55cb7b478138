#pragma once
// The loaded scene: its root objects, objects kept across scene loads, scene loading, finding
// components, destruction, and the main thread. Main-thread only unless noted.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Object.h"

namespace engine {

class Scene {
public:
    // The main thread is the process's initial thread. Safe from any thread.
    static bool IsMainThread();
    // Throws MainThreadError naming the call when not on the main thread.
    static void CheckMainThread(const char* call);

    // Destruction takes effect at the end of the current frame (or of the next one, between
    // frames). Destroying an object destroys its children and components.
    static void Destroy(const Ref<GameObject>& object);
    static void Destroy(const Ref<Component>& component);

    // Keeps the object's root across scene loads.
    // Destroys at once (OnDisable, OnDestroy), not at the end of the frame.
    static void DestroyImmediate(const Ref<GameObject>& object);
    static void DestroyImmediate(const Ref<Component>& component);

    static void DontDestroyOnLoad(const Ref<GameObject>& object);

    // A scene is a function that builds its objects.
    static void RegisterScene(const std::string& name, std::function<void()> build);
    // Loads a registered scene at the start of the next frame: every root object not kept
    // across loads is destroyed, then the scene is built. Throws std::invalid_argument for an
    // unknown name.
    static void LoadScene(const std::string& name);
    static std::string ActiveSceneName();

    static std::vector<Ref<GameObject>> RootObjects();
    // The first component of type T on an object active in the hierarchy, in hierarchy order;
    // components whose destruction was requested are skipped.
    template <class T>
    static Ref<T> FindFirstObjectByType();
    template <class T>
    static std::vector<Ref<T>> FindObjectsByType();
    // Every component of type T on any object, inactive ones included, in hierarchy order.
    template <class T>
    static std::vector<Ref<T>> FindObjectsIncludingInactive();

    // Destroys every object at once (OnDisable, OnDestroy), forgets pending loads and scenes.
    // For the player's shutdown and for tests.
    static void DestroyAll();

    // The scene's revision: it rises with everything that may change what the scene shows (an
    // object created, activated, moved or destroyed, a component added, enabled or destroyed,
    // and what MarkChanged reports). Readers compare it with the one they last saw.
    static uint64_t Revision();
    static void MarkChanged();
    // Rises with every DestroyAll: state kept beside the scene (queued input, draw lists) starts
    // afresh when its generation is not the scene's.
    static uint64_t Generation();

    // Every component below the object, in hierarchy order (activeOnly: on active objects).
    static void CollectAll(const std::shared_ptr<GameObject>& object, std::vector<std::shared_ptr<Component>>& out, bool activeOnly);

private:
    friend class GameObject;
    friend class Component;
    friend class Player;

    static std::vector<std::shared_ptr<Component>> ActiveComponents();
    // Every component that has woken, on active and inactive objects alike.
    static std::vector<std::shared_ptr<Component>> AwokenComponents();
    static void RequestDestroy(std::shared_ptr<Object> target);
    static void AddRoot(std::shared_ptr<GameObject> object);
    static std::shared_ptr<GameObject> Detach(GameObject& object);
    static void ActivationChanged(GameObject& object, bool active);
    static void ParentChanged(GameObject& object);
    static std::vector<std::shared_ptr<Component>> AllComponents();
    template <class T>
    static std::vector<Ref<T>> OfType(const std::vector<std::shared_ptr<Component>>& components);
    static void Deliver(Component& component, void (Component::*message)(), const char* name);
    static void DestroyNow(GameObject& object);
    static void DestroyNow(Component& component);
    static void ProcessPendingLoad();
    static void ProcessPendingDestroys();
};

template <class T>
Ref<T> Scene::FindFirstObjectByType() {
    for (const auto& component : ActiveComponents()) {
        if (component->IsDestroyRequested()) continue;
        if (auto typed = std::dynamic_pointer_cast<T>(component)) return Ref<T>(typed);
    }
    return {};
}

template <class T>
std::vector<Ref<T>> Scene::OfType(const std::vector<std::shared_ptr<Component>>& components) {
    std::vector<Ref<T>> found;
    for (const auto& component : components) {
        if (component->IsDestroyRequested()) continue;
        if (auto typed = std::dynamic_pointer_cast<T>(component)) found.emplace_back(typed);
    }
    return found;
}

template <class T>
std::vector<Ref<T>> Scene::FindObjectsByType() {
    return OfType<T>(ActiveComponents());
}

template <class T>
std::vector<Ref<T>> Scene::FindObjectsIncludingInactive() {
    return OfType<T>(AllComponents());
}

// Shorthands.
inline void Destroy(const Ref<GameObject>& object) { Scene::Destroy(object); }
inline void Destroy(const Ref<Component>& component) { Scene::Destroy(component); }

}  // namespace engine
