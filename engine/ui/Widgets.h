#pragma once
// Ready-made widget trees for scenes built in code. Each creates an object named `name` below
// the parent, placed at (x, y, width, height) in the parent, and answers its main component:
//
//     auto canvas = engine::Widgets::CreateCanvas("Launcher", {960, 720});
//     auto signIn = engine::Widgets::CreateButton(canvas, "SignIn", "Sign in", {380, 400, 200, 36});
//     auto email = engine::Widgets::CreateInputField(canvas, "Email", "e-mail", {380, 300, 200, 32});
//
// Children have stable names: a button's label is "Label"; an input field's text "Text" and
// placeholder "Placeholder"; a toggle's check mark "Checkmark" and label "Label"; a drop-down's
// caption "Label".
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace engine::Widgets {

// A root object with a canvas scaled to the window from the reference size.
Ref<Canvas> CreateCanvas(std::string name, Vector2 referenceSize = {0, 0});
Ref<GameObject> CreatePanel(Ref<GameObject> parent, std::string name, Rect rect);
Ref<Image> CreateImage(Ref<GameObject> parent, std::string name, Rect rect, Color color = {});
Ref<Text> CreateText(Ref<GameObject> parent, std::string name, std::string text, Rect rect, float fontSize = 14,
                     TextAlignment alignment = TextAlignment::TopLeft);
Ref<Button> CreateButton(Ref<GameObject> parent, std::string name, std::string label, Rect rect);
Ref<InputField> CreateInputField(Ref<GameObject> parent, std::string name, std::string placeholder, Rect rect);
Ref<Toggle> CreateToggle(Ref<GameObject> parent, std::string name, std::string label, Rect rect);
Ref<Dropdown> CreateDropdown(Ref<GameObject> parent, std::string name, std::vector<std::string> options, Rect rect);

}  // namespace engine::Widgets
