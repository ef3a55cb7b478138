#pragma once
// Runs coroutines for code that has no component of its own (every account web request among
// them). One runner per process, on an object kept across scene loads; main thread only.
#include <memory>

#include "engine/Component.h"

namespace launchercore {

class CoroutineRunner : public engine::Component {
public:
    static constexpr const char* ObjectName = "Coroutine Runner";

    // The living runner: the one kept, else the first in the loaded scenes, else a new one.
    static engine::Ref<CoroutineRunner> Instance();

    // Starts the routine on this runner; it advances once per frame while the runner lives.
    engine::CoroutineHandle Run(std::unique_ptr<engine::IEnumerator> routine);
    template <class E>
        requires std::derived_from<std::remove_cvref_t<E>, engine::IEnumerator> && (!std::is_lvalue_reference_v<E>)
    engine::CoroutineHandle Run(E&& routine) {
        return StartCoroutine(std::move(routine));
    }

protected:
    void Awake() override;
};

}  // namespace launchercore
