#pragma once
// Base of scene components that exist once:
//
//     class TextTable : public Singleton<TextTable> { ... };
//     engine::Ref<TextTable> table = TextTable::Instance();
//
// The first Instance() finds the first active T in the loaded scenes or creates an object
// named "[Singleton] <T>" with a T on it, kept across scene loads. Once a T is destroyed (at
// the latest when the player shuts down), Instance() answers an empty Ref, so code running
// during shutdown creates no new one. A derived class that overrides OnDestroy must call
// Singleton<T>::OnDestroy(). The lock is re-entrant: T's Awake may ask for Instance() again
// and gets the component being created. Creating needs the main thread.
#include <atomic>
#include <mutex>
#include <string>

#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "launchercore/foundation/TypeName.h"

namespace launchercore {

template <class T>
class Singleton : public engine::Component {
public:
    static constexpr const char* NamePrefix = "[Singleton] ";

    static engine::Ref<T> Instance() {
        if (quitting_.load()) return {};
        std::lock_guard guard(lock_);
        if (!instance_) {
            if (auto found = engine::Scene::FindFirstObjectByType<T>()) {
                instance_ = found;
            } else {
                auto object = engine::GameObject::Create(NamePrefix + TypeName<T>());
                engine::Scene::DontDestroyOnLoad(object);
                auto created = object->template AddComponent<T>();
                if (!instance_) instance_ = created;  // Awake may have kept it already
            }
        }
        return instance_;
    }

    // Whether a T has been destroyed, so that Instance() answers nothing.
    static bool IsQuitting() { return quitting_.load(); }
    // Forgets the instance and the quitting flag (tests that rebuild the scene in one process).
    static void ResetForTests() {
        std::lock_guard guard(lock_);
        instance_ = {};
        quitting_ = false;
    }

protected:
    void OnDestroy() override { quitting_ = true; }

private:
    static inline std::recursive_mutex lock_;
    static inline engine::Ref<T> instance_;
    static inline std::atomic<bool> quitting_{false};
};

}  // namespace launchercore
