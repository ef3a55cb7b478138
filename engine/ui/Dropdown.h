#pragma once
// A choice among text options. Its caption shows the chosen option; a click opens a list of
// the options on top of the canvas ("Dropdown List/List/Item N", with a full-canvas blocker
// behind it that closes the list when clicked): below the field when there is room, else
// above it, and always on the canvas. Choosing an item sets the value and closes the list;
// Escape closes it too.
// Setting the value raises OnValueChanged only when the value changes.
#include <string>
#include <vector>

#include "engine/ui/Event.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"

namespace engine {

class Dropdown : public Selectable, public IKeyboardHandler {
public:
    static constexpr const char* ListName = "Dropdown List";

    const std::vector<std::string>& Options() const { return options_; }
    void SetOptions(std::vector<std::string> options);
    void ClearOptions() { SetOptions({}); }

    int Value() const { return value_; }
    // Clamped to the options; raises OnValueChanged when it changes.
    void SetValue(int value);
    void SetValueWithoutNotify(int value);
    Event<int>& OnValueChanged() { return onValueChanged_; }

    Ref<Text> CaptionText() const { return caption_; }
    void SetCaptionText(Ref<Text> caption);
    void RefreshShownValue();

    // The list's colours.
    Color ListColor = Color::Rgb(0x2A2E38);
    Color ItemHighlightColor = Color::Rgb(0x3D8BFD);
    Color ItemTextColor{1, 1, 1, 0.87f};

    bool IsExpanded() const { return static_cast<bool>(list_); }
    void Show();
    void Hide();

    void OnPointerClick(const PointerEventData&) override;
    void OnKey(const KeyEvent& key) override;

protected:
    void OnDisable() override;

private:
    int Clamp(int value) const;

    std::vector<std::string> options_;
    int value_ = 0;
    Ref<Text> caption_;
    Ref<GameObject> list_;
    Event<int> onValueChanged_;
};

}  // namespace engine
