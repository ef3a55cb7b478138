/*
 * Turns queued window input into calls on the components of the scene. The Queue functions only
 * store; DeliverQueued drains the queue in order and hands each entry to the Deliver overload for
 * its type. Pointer entries first go through MovePointer, which raycasts and keeps the hovered
 * object up to date, and press and release build on that; text and keys other than Tab go to the
 * selected object. All of it shares one state, which starts empty with each scene generation.
 */
#include "engine/ui/EventSystem.h"

#include <deque>
#include <variant>

#include "engine/Canvas.h"
#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiFrame.h"

namespace engine::EventSystem {
namespace {

struct PointerMove { Vector2 position; };
struct PointerDown { Vector2 position; };
struct PointerUp { Vector2 position; };
struct TextTyped { std::string text; };
using Input = std::variant<PointerMove, PointerDown, PointerUp, KeyEvent, TextTyped>;

struct Events {
    uint64_t generation = 0;  // the scene's, when this state began
    std::deque<Input> queue;
    Vector2 pointer;
    Ref<GameObject> hovered, pressed, selected;
    Vector2 downAt;
    bool hadInput = false;
    std::vector<Click> clicks;
};

// Starts afresh with every new scene generation (a scene torn down leaves no input behind).
Events& State() {
    // Reset in place, so a reference held while handlers run stays valid even if one of them
    // changes the scene generation.
    static Events events;
    if (events.generation != Scene::Generation()) {
        events = Events{};
        events.generation = Scene::Generation();
    }
    return events;
}

// The first object from this one upwards with a component of interface I.
template <class I>
Ref<GameObject> HandlerOf(Ref<GameObject> object) {
    for (; object; object = object->Parent())
        for (const auto& component : object->Components())
            if (component->IsActiveAndEnabled() && dynamic_cast<I*>(component.Get())) return object;
    return {};
}

// Calls the member on every component of the object that implements I.
template <class I, class... Args>
void Send(const Ref<GameObject>& object, void (I::*member)(Args...), const std::decay_t<Args>&... args) {
    if (!object) return;
    for (const auto& component : object->Components()) {
        auto* handler = dynamic_cast<I*>(component.Get());
        if (!handler || !component->IsActiveAndEnabled()) continue;
        // A handler that throws a standard exception is logged, and the remaining components still
        // get the call.
        try {
            (handler->*member)(args...);
        } catch (const std::exception& e) {
            Debug::LogError("input handling on '" + object->Name() + "' failed: " + e.what());
        }
    }
}

void MovePointer(Vector2 position) {
    auto& s = State();
    s.pointer = position;
    Ref<GameObject> now = Raycast(position).handler;
    // Compares handler objects, not graphics: moving from a button's label to its background sends
    // nothing.
    if (now == s.hovered) return;
    PointerEventData data{position};
    Ref<GameObject> old = s.hovered;
    s.hovered = now;
    Send(old, &IPointerHandler::OnPointerExit, data);
    Send(now, &IPointerHandler::OnPointerEnter, data);
}

void Deliver(const PointerMove& e) { MovePointer(e.position); }

void Deliver(const PointerDown& e) {
    auto& s = State();
    // Brings the hovered object up to the press point first, since a press may arrive without a
    // move, as from QueueClick.
    MovePointer(e.position);
    s.downAt = e.position;
    s.pressed = s.hovered;
    auto selectable = HandlerOf<Selectable>(s.pressed);
    // Only a selectable on the pressed object itself is selected; one further up, or none, clears
    // the selection.
    SetSelected(selectable == s.pressed ? selectable : Ref<GameObject>());
    Send(s.pressed, &IPointerHandler::OnPointerDown, PointerEventData{e.position});
}

void Deliver(const PointerUp& e) {
    auto& s = State();
    MovePointer(e.position);
    s.clicks.push_back({s.downAt, e.position});
    // Taken out before the up and click handlers run. The release goes to the pressed object
    // wherever the pointer is now, the click only if it is still over it: press A, release over B,
    // and A gets the up but no click.
    Ref<GameObject> pressed = std::exchange(s.pressed, {});
    PointerEventData data{e.position};
    Send(pressed, &IPointerHandler::OnPointerUp, data);
    if (pressed && pressed == s.hovered) Send(pressed, &IPointerHandler::OnPointerClick, data);
}

// The interactable input fields in drawing order.
std::vector<Ref<GameObject>> FocusOrder() {
    std::vector<Ref<GameObject>> fields;
    for (const auto& field : Scene::FindObjectsByType<InputField>())
        if (field->IsActiveAndEnabled() && field->IsInteractable()) fields.push_back(field->GetGameObject());
    return fields;
}

void Deliver(const KeyEvent& e) {
    auto& s = State();
    if (e.key == Key::Tab) {
        auto fields = FocusOrder();
        if (fields.empty()) return;
        std::size_t at = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == s.selected) at = i;
        // With three fields, Tab on the last gives (2 + 1) % 3 = 0 and Shift+Tab on the first
        // gives (0 + 3 - 1) % 3 = 2; the size is added first because the unsigned index cannot go
        // below zero. When no field is selected, at equals the size, so Tab starts at the first
        // and Shift+Tab at the last.
        std::size_t next = at == fields.size() ? (e.shift ? fields.size() - 1 : 0)
                           : e.shift          ? (at + fields.size() - 1) % fields.size()
                                              : (at + 1) % fields.size();
        SetSelected(fields[next]);
        return;
    }
    Send(s.selected, &IKeyboardHandler::OnKey, e);
}

void Deliver(const TextTyped& e) { Send(State().selected, &IKeyboardHandler::OnTextInput, e.text); }

}  // namespace

void QueuePointerMove(Vector2 position) { State().queue.push_back(PointerMove{position}); }
void QueuePointerDown(Vector2 position) { State().queue.push_back(PointerDown{position}); }
void QueuePointerUp(Vector2 position) { State().queue.push_back(PointerUp{position}); }
void QueueKey(KeyEvent key) { State().queue.push_back(key); }
void QueueText(std::string utf8) { State().queue.push_back(TextTyped{std::move(utf8)}); }
void QueueClick(Vector2 position) {
    QueuePointerDown(position);
    QueuePointerUp(position);
}

RaycastHit Raycast(Vector2 position) {
    std::vector<std::pair<Graphic*, float>> drawn;
    UiFrame::ForEachDrawnGraphic([&](Graphic& graphic, float scale) { drawn.emplace_back(&graphic, scale); });
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        auto [graphic, scale] = *it;
        if (!graphic->RaycastTarget() || !graphic->IsActiveAndEnabled()) continue;
        if (!CanvasGroup::RaycastsBlockedBy(*graphic->GetGameObject())) continue;
        // The scale turns canvas units into pixels, so it is divided out: at scale 2, pixel (300,
        // 200) tests (150, 100).
        if (!graphic->Raycast(position * (1 / scale))) continue;
        // The first hit ends the search even when nothing upwards handles it, so a plain graphic
        // shields whatever lies beneath.
        return {graphic->Self<Graphic>(), HandlerOf<IPointerHandler>(graphic->GetGameObject())};
    }
    return {};
}

Ref<GameObject> CurrentSelected() { return State().selected; }

void SetSelected(Ref<GameObject> object) {
    auto& s = State();
    if (object == s.selected) return;
    // Swapped before the callbacks, so CurrentSelected already answers the new object inside
    // OnDeselect.
    Ref<GameObject> old = std::exchange(s.selected, object);
    Scene::MarkChanged();
    Send(old, &ISelectHandler::OnDeselect);
    Send(object, &ISelectHandler::OnSelect);
}

Vector2 PointerPosition() { return State().pointer; }

void DeliverQueued() {
    auto& s = State();
    s.clicks.clear();
    s.hadInput = !s.queue.empty();
    if (s.hadInput) Scene::MarkChanged();
    while (!s.queue.empty()) {
        // Moved out and popped before delivery, as a handler may queue more input, which this same
        // loop delivers, or call Reset and empty the queue.
        Input input = std::move(s.queue.front());
        s.queue.pop_front();
        std::visit([](const auto& e) { Deliver(e); }, input);
    }
}

bool HadInputThisFrame() { return State().hadInput; }
const std::vector<Click>& ClicksThisFrame() { return State().clicks; }

void Reset() { State() = Events{Scene::Generation()}; }

}  // namespace engine::EventSystem
