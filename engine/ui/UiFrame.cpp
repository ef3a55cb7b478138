#include "engine/ui/UiFrame.h"

#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Selectable.h"

namespace engine::UiFrame {
namespace {

struct Lists {
    DrawList current, last;
    bool drawnOnce = false;
};

Lists& State() {
    static Lists lists;
    return lists;
}

void Visit(GameObject& object, float scale, bool onCanvas, const std::function<void(Graphic&, float)>& visit) {
    if (!object.ActiveSelf() || object.IsDestroyRequested()) return;
    if (!onCanvas) {
        auto canvas = object.GetComponent<Canvas>();
        if (canvas && canvas->IsEnabled()) {
            onCanvas = true;
            scale = canvas->ScaleFactor();
        }
    }
    if (onCanvas)
        for (const auto& component : object.Components())
            if (auto* graphic = dynamic_cast<Graphic*>(component.Get()); graphic && graphic->IsEnabled()) visit(*graphic, scale);
    for (const auto& child : object.Children()) Visit(*child, scale, onCanvas, visit);
}

}  // namespace

void ForEachDrawnGraphic(const std::function<void(Graphic&, float)>& visit) {
    for (const auto& root : Scene::RootObjects()) Visit(*root, 1, false, visit);
}

void Update() {
    for (const auto& selectable : Scene::FindObjectsByType<Selectable>())
        if (selectable->IsActiveAndEnabled()) selectable->UpdateSelectionState();
    auto& lists = State();
    lists.current.items.clear();
    float delta = Time::DeltaTime(), unscaled = Time::UnscaledDeltaTime();
    ForEachDrawnGraphic([&](Graphic& graphic, float scale) {
        graphic.AdvanceFade(delta, unscaled);
        graphic.AppendDrawItems(lists.current, scale);
    });
}

DrawList& Current() { return State().current; }
const DrawList& LastDrawn() { return State().last; }

bool TakeIfChanged() {
    auto& lists = State();
    if (lists.drawnOnce && lists.current == lists.last) return false;
    lists.drawnOnce = true;
    std::swap(lists.current, lists.last);
    return true;
}

void Reset() { State() = Lists{}; }

}  // namespace engine::UiFrame
