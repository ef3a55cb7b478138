#pragma once
// The scene component that shows the text of one localization key in the text element on its
// object, and shows it again after every language switch. It shows it from the moment its object
// first becomes active, so a label that appears in a frame has its text in that frame.
#include <string>

#include "engine/Component.h"
#include "launchercore/foundation/ILocalizable.h"

namespace launchercore {

class LocalizedText : public engine::Component, public ILocalizable {
public:
    explicit LocalizedText(std::string key = {}) : key_(std::move(key)) {}

    const std::string& Key() const { return key_; }
    // Shows the new key's text at once, or, before the component has awoken, when it awakes.
    void SetKey(std::string key);
    // Shows the key's text; nothing when the text element is gone. A key without text shows the
    // empty text and writes an error line naming the key and the object.
    void Refresh() override;
    // The manager's text for the key.
    std::string CurrentText() const;

protected:
    // Finds the text element on the same object, registers with the localization manager and
    // shows the first text.
    void Awake() override;

private:
    std::string key_;
    engine::Ref<engine::Component> text_;  // implements engine::ITextElement
};

}  // namespace launchercore
