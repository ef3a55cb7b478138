#include "launchercore/foundation/LocalizedText.h"

#include "engine/Debug.h"
#include "engine/ui/ITextElement.h"
#include "launchercore/foundation/LocalizationManager.h"

namespace launchercore {

void LocalizedText::Awake() {
    for (const auto& component : GetGameObject()->Components()) {
        if (dynamic_cast<engine::ITextElement*>(component.Get())) {
            text_ = component;
            break;
        }
    }
    // Held weakly: once this component is destroyed the manager skips and drops it. Registered
    // while inactive too, so that the text is in the current language whenever it shows.
    LocalizationManager::Instance().Register(Self<LocalizedText>().Weak());
    Refresh();
}

void LocalizedText::SetKey(std::string key) {
    key_ = std::move(key);
    Refresh();  // nothing before Awake: there is no text element yet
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
