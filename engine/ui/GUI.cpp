/*
 * Adds simple controls straight to the current frame's draw items and answers clicks on the spot.
 * Nothing is kept between calls, so a control must be called again each frame to stay visible;
 * hover and clicks are read from the event system's state.
 */
#include "engine/ui/GUI.h"

#include "engine/draw/FontMetrics.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/UiFrame.h"

namespace engine::GUI {
namespace {

constexpr float fontSize = 12;

void AddText(Rect rect, std::string_view text, TextAlignment alignment) {
    DrawItem item;
    item.isText = true;
    item.material = Material::Default();
    TextLayout layout = TextLayout::Lay(text, rect, {fontSize, alignment, false}, CurrentFontMetrics());
    item.text = {std::string(text), rect, fontSize, {1, 1, 1, 1}, std::move(layout.glyphs), layout.lineHeight};
    UiFrame::Current().items.push_back(std::move(item));
}

}  // namespace

bool Button(Rect rect, std::string_view text) {
    bool clicked = false;
    for (const auto& click : EventSystem::ClicksThisFrame())
        if (rect.Contains(click.down) && rect.Contains(click.up)) clicked = true;
    bool hover = rect.Contains(EventSystem::PointerPosition());
    DrawItem box;
    box.material = Material::Default();
    VertexHelper vh;
    vh.AddRect(rect, hover ? Color{0.35f, 0.35f, 0.38f, 0.95f} : Color{0.22f, 0.22f, 0.25f, 0.95f});
    vh.FillMesh(box.mesh);
    // Added before the text, so that the label follows its box in the item list.
    UiFrame::Current().items.push_back(std::move(box));
    AddText(rect, text, TextAlignment::Center);
    return clicked;
}

void Label(Rect rect, std::string_view text) { AddText(rect, text, TextAlignment::TopLeft); }

}  // namespace engine::GUI
