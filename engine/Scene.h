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

    // Destroys every object at once (OnDisable, OnDestroy), forgets pending loads and scenes.
    // For the player's shutdown and for tests.
    static void DestroyAll();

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
std::vector<Ref<T>> Scene::FindObjectsByType() {
    std::vector<Ref<T>> found;
    for (const auto& component : ActiveComponents()) {
        if (component->IsDestroyRequested()) continue;
        if (auto typed = std::dynamic_pointer_cast<T>(component)) found.emplace_back(typed);
    }
    return found;
}

// Shorthands.
inline void Destroy(const Ref<GameObject>& object) { Scene::Destroy(object); }
inline void Destroy(const Ref<Component>& component) { Scene::Destroy(component); }

}  // namespace engine
