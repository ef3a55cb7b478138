/*
 * Shows one chosen option in a caption and lets the user pick another from a list built on demand.
 * A click on the field runs Show, which hangs a blocker, a list and one button per option under
 * the root canvas; choosing an item, clicking the blocker, Escape or disabling the field runs
 * Hide, which destroys them. Each write to the chosen index is clamped, so the caption can index
 * the options directly.
 */
#include "engine/ui/Dropdown.h"

#include <algorithm>

#include "engine/Canvas.h"
#include "engine/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"

namespace engine {
namespace {

// Closes its drop-down's list when clicked.
class ListBlocker : public Component, public IPointerHandler {
public:
    explicit ListBlocker(Ref<Dropdown> owner) : owner_(std::move(owner)) {}
    void OnPointerClick(const PointerEventData&) override {
        if (owner_) owner_->Hide();
    }

private:
    Ref<Dropdown> owner_;
};

}  // namespace

// The chosen index is pulled back into the new range without raising the event: index 5 with three
// new options becomes 2.
void Dropdown::SetOptions(std::vector<std::string> options) {
    options_ = std::move(options);
    value_ = Clamp(value_);
    RefreshShownValue();
}

int Dropdown::Clamp(int value) const { return options_.empty() ? 0 : std::clamp(value, 0, static_cast<int>(options_.size()) - 1); }

void Dropdown::SetValue(int value) {
    // Clamped before the comparison, so with three options and 2 chosen, SetValue(7) becomes 2 and
    // raises nothing.
    value = Clamp(value);
    if (value == value_) return;
    value_ = value;
    RefreshShownValue();
    onValueChanged_.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int value) {
    value_ = Clamp(value);
    RefreshShownValue();
}

void Dropdown::SetCaptionText(Ref<Text> caption) {
    caption_ = std::move(caption);
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    if (caption_) caption_->SetText(options_.empty() ? std::string() : options_[value_]);
}

void Dropdown::OnPointerClick(const PointerEventData&) {
    if (IsActiveAndEnabled() && IsInteractable()) Show();
}

void Dropdown::OnKey(const KeyEvent& key) {
    if (key.key == Key::Escape) Hide();
}

void Dropdown::OnDisable() {
    // The list hangs under the root canvas, not under this object, so it must be closed here.
    Hide();
    Selectable::OnDisable();
}

void Dropdown::Show() {
    if (list_ || options_.empty()) return;
    Canvas* canvas = Canvas::RootCanvasOf(*GetGameObject());
    if (!canvas) return;
    Rect at = GetGameObject()->Transform().WorldRect();
    const float itemHeight = at.height, height = itemHeight * static_cast<float>(options_.size());
    // Below the field when the list fits there, else above it, else as far up as keeps it on the canvas.
    const float canvasHeight = Canvas::ScreenSize(*canvas->GetGameObject()).y;
    float top = at.YMax();
    // For a field at y 500, 40 high, on a canvas of 600: three options need 120 from 540, which
    // overflows, so the list starts at 380; fourteen need 560, fit neither below nor above, and
    // start at 40.
    if (top + height > canvasHeight) top = at.y - height >= 0 ? at.y - height : std::max(0.0f, canvasHeight - height);
    auto blocker = GameObject::Create(ListName, canvas->GetGameObject());
    // Fully transparent but still a raycast target, since a graphic's raycast tests its rect and
    // not its alpha.
    blocker->AddComponent<Image>()->SetColor({0, 0, 0, 0});
    blocker->AddComponent<ListBlocker>(Self<Dropdown>());
    auto list = GameObject::Create("List", blocker);
    list->Transform().Place(at.x, top, at.width, height);
    list->AddComponent<Image>()->SetColor(ListColor);
    for (std::size_t i = 0; i < options_.size(); ++i) {
        auto item = GameObject::Create("Item " + std::to_string(i), list);
        item->Transform().Place(0, itemHeight * i, at.width, itemHeight);
        auto background = item->AddComponent<Image>();
        background->SetColor(static_cast<int>(i) == value_ ? ItemHighlightColor : ListColor);
        auto button = item->AddComponent<Button>();
        int index = static_cast<int>(i);
        button->OnClick().AddListener([self = Self<Dropdown>(), index] {
            if (!self) return;
            // Closed before the value is set, so value listeners already find IsExpanded false.
            self->Hide();
            self->SetValue(index);
        });
        auto label = GameObject::Create("Label", item);
        label->Transform().Stretch(10, 0, 10, 0);
        auto text = label->AddComponent<Text>();
        text->SetText(options_[i]);
        text->SetColor(ItemTextColor);
        text->SetAlignment(TextAlignment::Left);
        text->SetWrapping(false);
        if (caption_) text->SetFontSize(caption_->FontSize());
    }
    list_ = blocker;
}

void Dropdown::Hide() {
    if (!list_) return;
    list_->SetActive(false);
    Scene::Destroy(list_);
    list_ = {};
}

}  // namespace engine
