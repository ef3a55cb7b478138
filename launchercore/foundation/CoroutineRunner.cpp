/*
 * Finds or creates the one component that runs coroutines for callers without their own, and keeps
 * it for later calls.
 */
#include "launchercore/foundation/CoroutineRunner.h"

#include "engine/Scene.h"

namespace launchercore {
namespace {

engine::Ref<CoroutineRunner> current;

}  // namespace

engine::Ref<CoroutineRunner> CoroutineRunner::Instance() {
    if (current) return current;
    // Adopting a runner already in a scene avoids creating a second one.
    if (auto found = engine::Scene::FindFirstObjectByType<CoroutineRunner>()) return current = found;
    auto object = engine::GameObject::Create(ObjectName);
    current = object->AddComponent<CoroutineRunner>();
    return current;
}

engine::CoroutineHandle CoroutineRunner::Run(std::unique_ptr<engine::IEnumerator> routine) {
    return StartCoroutine(std::move(routine));
}

// Keeps the runner's object, and so its running coroutines, through a scene load.
void CoroutineRunner::Awake() { engine::Scene::DontDestroyOnLoad(GetGameObject()); }

}  // namespace launchercore
