/*
 * Assembles widgets from game objects and components. Placed makes the object that carries a
 * widget's main component, and Label adds a text child that follows its parent's size; the Create
 * functions combine the two, then wire the parts together through the component's setters. The
 * returned reference is the main component, and the children are reached through it or by name.
 */
#include "engine/ui/Widgets.h"

namespace engine::Widgets {
namespace {

const Color fieldColor = Color::Rgb(0x2A2E38);
const Color textColor{1, 1, 1, 0.87f};

Ref<GameObject> Placed(Ref<GameObject> parent, std::string name, Rect rect) {
    auto object = GameObject::Create(std::move(name), parent);
    object->Transform().Place(rect.x, rect.y, rect.width, rect.height);
    return object;
}

Ref<Text> Label(Ref<GameObject> parent, std::string name, std::string text, float left, TextAlignment alignment) {
    auto object = GameObject::Create(std::move(name), parent);
    object->Transform().Stretch(left, 0, 8, 0);
    auto label = object->AddComponent<Text>();
    label->SetText(std::move(text));
    label->SetColor(textColor);
    label->SetAlignment(alignment);
    // Text wraps by default; a widget's caption has to stay on one line.
    label->SetWrapping(false);
    return label;
}

}  // namespace

Ref<Canvas> CreateCanvas(std::string name, Vector2 referenceSize) {
    auto object = GameObject::Create(std::move(name));
    auto canvas = object->AddComponent<Canvas>();
    canvas->SetReferenceSize(referenceSize);
    return canvas;
}

Ref<GameObject> CreatePanel(Ref<GameObject> parent, std::string name, Rect rect) { return Placed(parent, std::move(name), rect); }

Ref<Image> CreateImage(Ref<GameObject> parent, std::string name, Rect rect, Color color) {
    auto image = Placed(parent, std::move(name), rect)->AddComponent<Image>();
    image->SetColor(color);
    return image;
}

// Unlike Label, this leaves wrapping at the default, so long text breaks inside the rect.
Ref<Text> CreateText(Ref<GameObject> parent, std::string name, std::string text, Rect rect, float fontSize,
                     TextAlignment alignment) {
    auto label = Placed(parent, std::move(name), rect)->AddComponent<Text>();
    label->SetText(std::move(text));
    label->SetFontSize(fontSize);
    label->SetAlignment(alignment);
    label->SetColor(textColor);
    return label;
}

Ref<Button> CreateButton(Ref<GameObject> parent, std::string name, std::string label, Rect rect) {
    auto object = Placed(parent, std::move(name), rect);
    object->AddComponent<Image>()->SetColor(fieldColor);
    auto button = object->AddComponent<Button>();
    Label(object, "Label", std::move(label), 8, TextAlignment::Center);
    return button;
}

Ref<InputField> CreateInputField(Ref<GameObject> parent, std::string name, std::string placeholder, Rect rect) {
    auto object = Placed(parent, std::move(name), rect);
    // The image goes on before the field, so it is there when Selectable::Awake looks for a
    // graphic on the same object to tint.
    object->AddComponent<Image>()->SetColor(fieldColor);
    auto field = object->AddComponent<InputField>();
    auto hint = Label(object, "Placeholder", std::move(placeholder), 8, TextAlignment::Left);
    // Replaces the colour Label has set, making the hint fainter than typed text.
    hint->SetColor({1, 1, 1, 0.38f});
    field->SetTextComponent(Label(object, "Text", {}, 8, TextAlignment::Left));
    field->SetPlaceholder(hint);
    return field;
}

Ref<Toggle> CreateToggle(Ref<GameObject> parent, std::string name, std::string label, Rect rect) {
    auto object = Placed(parent, std::move(name), rect);
    object->AddComponent<Image>()->SetColor({0, 0, 0, 0});  // the whole row takes the click
    // Centres the 18-unit box in the row: with a height of 36 it starts at (36 - 18) / 2 = 9 and
    // ends at 27.
    auto box = CreateImage(object, "Background", {0, (rect.height - 18) / 2, 18, 18}, fieldColor);
    // An inset of 4 on both sides of 10 fills the box's 18.
    auto check = CreateImage(box->GetGameObject(), "Checkmark", {4, 4, 10, 10}, Color::Rgb(0x3D8BFD));
    auto toggle = object->AddComponent<Toggle>();
    // Without this the toggle's default target would be the transparent image on its own object,
    // not the visible box.
    toggle->SetTargetGraphic(box);
    // Also hides the check mark at once, since a new toggle is off.
    toggle->SetCheckGraphic(check);
    // The text starts at 26: the 18-unit box plus a gap of 8.
    Label(object, "Label", std::move(label), 26, TextAlignment::Left);
    return toggle;
}

Ref<Dropdown> CreateDropdown(Ref<GameObject> parent, std::string name, std::vector<std::string> options, Rect rect) {
    auto object = Placed(parent, std::move(name), rect);
    object->AddComponent<Image>()->SetColor(fieldColor);
    auto dropdown = object->AddComponent<Dropdown>();
    dropdown->SetCaptionText(Label(object, "Label", {}, 8, TextAlignment::Left));
    dropdown->SetOptions(std::move(options));
    return dropdown;
}

}  // namespace engine::Widgets
