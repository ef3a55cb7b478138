#include "launchercore/foundation/LocalizedText.h"

#include "engine/Debug.h"
#include "engine/ui/ITextElement.h"
#include "launchercore/foundation/LocalizationManager.h"

namespace launchercore {

void LocalizedText::Awake() {
    for (const auto& component : GetGameObject()->Components()) {
        if (dynamic_cast<engine::ITextElement*>(component.Get())) {
            text_ = component;
            return;
        }
    }
}

void LocalizedText::Start() {
    // Held weakly: once this component is destroyed the manager skips and drops it.
    LocalizationManager::Instance().Register(Self<LocalizedText>().Weak());
    Refresh();
    started_ = true;
}

void LocalizedText::SetKey(std::string key) {
    key_ = std::move(key);
    if (started_) Refresh();
}

void LocalizedText::Refresh() {
    auto* element = dynamic_cast<engine::ITextElement*>(text_.Get());
    if (IsDestroyed() || !element) return;
    if (key_.empty()) {
        element->SetText({});
        return;
    }
    std::string text = LocalizationManager::Instance().Get(key_);
    if (text.empty()) engine::Debug::LogError("no text for localization key " + key_ + " on object " + Name());
    element->SetText(std::move(text));
}

std::string LocalizedText::CurrentText() const { return LocalizationManager::Instance().Get(key_); }

}  // namespace launchercore
