/*
 * Builds the frame's draw list and decides whether it needs drawing. Update clears the immediate
 * list, refreshes selectable states, advances fades and rebuilds the canvas list if the scene
 * revision moved; immediate items are then added through Current, and TakeIfChanged joins both
 * lists and compares them with the last one. All of it shares one static Lists, so immediate items
 * must be added after Update and before TakeIfChanged.
 */
#include "engine/ui/UiFrame.h"

#include <algorithm>

#include "engine/Canvas.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/ui/Selectable.h"

namespace engine::UiFrame {
namespace {

struct Lists {
    uint64_t generation = 0;    // the scene's, when these lists began
    DrawList canvases;          // rebuilt only after a change
    DrawList immediate;         // this frame's immediate-mode GUI
    DrawList lastImmediate;
    DrawList last;              // what the backend drew
    uint64_t built = 0;         // the scene revision the canvases' list shows
    bool canvasesChanged = false, drawnOnce = false;
    int screenWidth = 0, screenHeight = 0;
    std::vector<Ref<Graphic>> fading;
};

Lists& State() {
    static Lists lists;
    // A new scene generation invalidates the whole record; assigning in place keeps references to
    // the static object usable.
    if (lists.generation != Scene::Generation()) {
        lists = Lists{};
        lists.generation = Scene::Generation();
    }
    return lists;
}

// An inactive object prunes its whole subtree. The outermost enabled canvas sets the scale, and
// canvases nested in it do not change it. Parents are visited before children, so children draw
// over them.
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

void AddFading(Graphic& graphic) {
    auto& fading = State().fading;
    auto self = graphic.Self<Graphic>();
    if (std::find(fading.begin(), fading.end(), self) == fading.end()) fading.push_back(self);
    Scene::MarkChanged();
}

void ForEachDrawnGraphic(const std::function<void(Graphic&, float)>& visit) {
    for (const auto& root : Scene::RootObjects()) Visit(*root, 1, false, visit);
}

void Update() {
    auto& lists = State();
    lists.immediate.items.clear();
    lists.canvasesChanged = false;
    if (Screen::Width() != lists.screenWidth || Screen::Height() != lists.screenHeight) {
        lists.screenWidth = Screen::Width();
        lists.screenHeight = Screen::Height();
        // Raises the revision so that the checks below treat a resize like any scene change.
        Scene::MarkChanged();
    }
    if (Scene::Revision() != lists.built)  // states follow groups, selection and interactable flags
        for (const auto& selectable : Scene::FindObjectsByType<Selectable>())
            if (selectable->IsActiveAndEnabled()) selectable->UpdateSelectionState();
    // Loops over a copy, since an AddFading call during a step could reallocate the vector.
    for (auto fading = lists.fading; const auto& graphic : fading)
        if (graphic) graphic->AdvanceFade(Time::DeltaTime(), Time::UnscaledDeltaTime());
    std::erase_if(lists.fading, [](const Ref<Graphic>& g) { return !g || !g->IsFading(); });
    // A running fade keeps raising the revision, so the canvas list is rebuilt on each frame until
    // it ends.
    if (!lists.fading.empty()) Scene::MarkChanged();
    if (Scene::Revision() == lists.built) return;
    // Recorded before the items are appended: a change marked during the walk leaves the revision
    // ahead and causes another rebuild next frame.
    lists.built = Scene::Revision();
    lists.canvasesChanged = true;
    lists.canvases.items.clear();
    ForEachDrawnGraphic([&](Graphic& graphic, float scale) { graphic.AppendDrawItems(lists.canvases, scale); });
}

DrawList& Current() { return State().immediate; }
const DrawList& LastDrawn() { return State().last; }

bool TakeIfChanged() {
    auto& lists = State();
    bool changed = !lists.drawnOnce || lists.canvasesChanged || !(lists.immediate == lists.lastImmediate);
    if (!changed) return false;
    DrawList next = lists.canvases;
    next.items.insert(next.items.end(), lists.immediate.items.begin(), lists.immediate.items.end());
    lists.drawnOnce = true;
    lists.lastImmediate = lists.immediate;
    // A rebuild can yield the same items, for instance after a change to something not drawn; then
    // there is nothing new to hand over.
    if (next == lists.last) return false;
    lists.last = std::move(next);
    return true;
}

void Reset() { State() = Lists{Scene::Generation()}; }

}  // namespace engine::UiFrame
