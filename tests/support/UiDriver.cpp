/*
 * Drives the engine's user interface as a player would: input is queued as clicks, text or keys,
 * and a frame is then run so that the engine handles it. Objects are named by slash-separated
 * paths, which Find resolves; Require also records a test failure with an outline of the scene
 * when nothing is there. Input aimed at an object goes through Click, which tells whether the
 * pointer landed on it. The methods that read the scene run no frame, so they see it as the last
 * frame left it.
 */
#include "tests/support/UiDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "engine/Canvas.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/player/Player.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/Text.h"
#include "launchercore/app/ProgressBar.h"

namespace testsupport {
namespace {

using engine::GameObject;
using engine::Ref;

std::string PathOf(const Ref<GameObject>& object) { return object ? object->Path() : std::string(); }

engine::Vector2 WindowCentre(const GameObject& object) {
    engine::Vector2 centre = object.Transform().WorldRect().Center();
    // The rectangle is in canvas units and clicks are in window units, so a centre of (100, 50) at
    // scale factor 2 becomes (200, 100).
    return centre * engine::Canvas::ScaleFactorOf(object);
}

// Nobody can click outside the window.
bool InWindow(engine::Vector2 point) {
    return point.x >= 0 && point.y >= 0 && point.x < engine::Screen::Width() && point.y < engine::Screen::Height();
}

bool IsBelow(const Ref<GameObject>& object, const GameObject& ancestor) {
    // The walk starts at the object itself, so an object counts as below itself; a null object
    // gives false.
    for (auto o = object; o; o = o->Parent())
        if (o.Get() == &ancestor) return true;
    return false;
}

void Describe(const Ref<GameObject>& object, int depth, std::ostringstream& out) {
    // An inactive object is left out together with everything under it.
    if (!object->ActiveSelf()) return;
    out << std::string(depth * 2, ' ') << object->Name();
    if (auto text = object->GetComponent<engine::Text>()) out << " \"" << text->GetText() << '"';
    if (auto field = object->GetComponent<engine::InputField>()) out << " [field \"" << field->DisplayText() << "\"]";
    if (auto selectable = object->GetComponent<engine::Selectable>(); selectable && !selectable->IsInteractable())
        out << " [not interactable]";
    if (engine::CanvasGroup::AlphaOf(*object) == 0) out << " [alpha 0]";
    engine::Rect r = object->Transform().WorldRect();
    out << " @(" << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height << ")\n";
    for (const auto& child : object->Children()) Describe(child, depth + 1, out);
}

}  // namespace

// The fixed frame time is an engine-wide setting, so the end of one driver also ends it for any
// other driver still alive.
UiDriver::UiDriver(float frameSeconds) { engine::Time::SetFixedFrameTimeForTests(frameSeconds); }

UiDriver::~UiDriver() { engine::Time::SetFixedFrameTimeForTests(0); }

Ref<GameObject> UiDriver::Find(std::string_view path) {
    // Each round matches one path segment against one level. For "Menu/Play" the first round looks
    // for Menu among the roots, the second for Play among Menu's children. The first object with a
    // matching name wins, and there is no going back to try a later one of the same name.
    std::vector<Ref<GameObject>> level = engine::Scene::RootObjects();
    Ref<GameObject> found;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        found = {};
        for (const auto& object : level)
            if (object->Name() == name) {
                found = object;
                break;
            }
        if (!found || end == std::string_view::npos) return found;
        level = found->Children();
        start = end + 1;
    }
    return found;
}

Ref<GameObject> UiDriver::Require(std::string_view path) {
    auto object = Find(path);
    // The failure does not stop the test, so callers must still handle a null result.
    if (!object) ADD_FAILURE() << "no object at " << path << "\n" << Outline();
    return object;
}

UiDriver::ClickResult UiDriver::ClickAt(engine::Vector2 point) {
    if (!InWindow(point)) {
        // A frame passes even when the point is outside the window and no click is queued, so each
        // call advances the engine by one frame.
        RunFrames(1);
        return {};
    }
    // The ray is cast before the frame runs, because handling the click may change what lies under
    // the point. The reached flag stays false here; Click fills it in.
    auto hit = engine::EventSystem::Raycast(point);
    engine::EventSystem::QueueClick(point);
    RunFrames(1);
    return {PathOf(hit.graphic ? hit.graphic->GetGameObject() : Ref<GameObject>()), PathOf(hit.handler), false};
}

UiDriver::ClickResult UiDriver::Click(std::string_view path) {
    auto object = Require(path);
    if (!object) return {};
    engine::Vector2 centre = WindowCentre(*object);
    // The target is judged before the click is sent, since the click itself may move, hide or
    // destroy it.
    auto hit = InWindow(centre) ? engine::EventSystem::Raycast(centre) : engine::EventSystem::RaycastHit{};
    // A hit on a child counts as reaching the object. When the handler lies elsewhere or there is
    // none, a graphic at or below the object is enough. If something else covers the centre the
    // result is not reached, yet the click is still sent and goes to whatever is there.
    bool reached = hit.handler && IsBelow(hit.handler, *object);
    if (!reached && hit.graphic) reached = IsBelow(hit.graphic->GetGameObject(), *object);
    ClickResult result = ClickAt(centre);
    result.reached = reached;
    return result;
}

void UiDriver::Type(std::string_view path, const std::string& text) {
    auto object = Require(path);
    if (!object) return;
    // An object that is already selected gets the text without another click.
    if (engine::EventSystem::CurrentSelected() != object) {
        auto result = Click(path);
        EXPECT_TRUE(result.reached) << "typing into " << path << " hit " << result.hitPath << "\n" << Outline();
    }
    engine::EventSystem::QueueText(text);
    RunFrames(1);
}

void UiDriver::PressKey(engine::Key key, bool shift, bool ctrl) {
    engine::EventSystem::QueueKey({key, shift, ctrl});
    RunFrames(1);
}

void UiDriver::Select(std::string_view path, int index) {
    auto object = Require(path);
    if (!object) return;
    auto opened = Click(path);
    EXPECT_TRUE(opened.reached) << "opening " << path << " hit " << opened.hitPath << "\n" << Outline();
    auto canvas = engine::Canvas::RootCanvasOf(*object);
    if (!canvas) return;
    // The item is looked up under the root canvas and not under the dropdown, and only after the
    // opening click has had its frame. Index 2 gives a path that ends in "/List/Item 2".
    std::string item = canvas->GetGameObject()->Path() + "/" + engine::Dropdown::ListName + "/List/Item " + std::to_string(index);
    auto chosen = Click(item);
    EXPECT_TRUE(chosen.reached) << "choosing " << item << " hit " << chosen.hitPath << "\n" << Outline();
}

void UiDriver::SetToggle(std::string_view path, bool on) {
    auto object = Require(path);
    auto toggle = object ? object->GetComponent<engine::Toggle>() : Ref<engine::Toggle>();
    if (!toggle) {
        ADD_FAILURE() << path << " is no toggle";
        return;
    }
    // A click would flip a toggle that already has the wanted state, so none is sent.
    if (toggle->IsOn() == on) return;
    auto result = Click(path);
    EXPECT_TRUE(result.reached) << "clicking " << path << " hit " << result.hitPath << "\n" << Outline();
}

std::string UiDriver::Text(std::string_view path) {
    auto object = Find(path);
    if (!object) return {};
    // The order decides for objects with several of these components: a field's text comes before
    // a dropdown's caption, and that before a plain text. A missing object gives an empty string
    // and no test failure.
    if (auto field = object->GetComponent<engine::InputField>()) return field->GetText();
    if (auto dropdown = object->GetComponent<engine::Dropdown>())
        return dropdown->CaptionText() ? dropdown->CaptionText()->GetText() : std::string();
    if (auto text = object->GetComponent<engine::Text>()) return text->GetText();
    return {};
}

bool UiDriver::IsVisible(std::string_view path) {
    auto object = Find(path);
    // Position is not considered, so an object outside the window can still count as visible.
    return object && object->ActiveInHierarchy() && engine::Canvas::RootCanvasOf(*object) &&
           engine::CanvasGroup::AlphaOf(*object) > 0;
}

std::vector<std::string> UiDriver::VisibleTexts() {
    std::vector<std::string> texts;
    std::function<void(const Ref<GameObject>&)> visit = [&](const Ref<GameObject>& object) {
        if (!object->ActiveSelf()) return;
        // A text that is not visible is skipped, but its children are still visited. Texts come
        // out parent first, in the order of roots and children.
        if (IsVisible(object->Path()))
            if (auto text = object->GetComponent<engine::Text>(); text && !text->GetText().empty())
                texts.push_back(text->GetText());
        for (const auto& child : object->Children()) visit(child);
    };
    for (const auto& root : engine::Scene::RootObjects()) visit(root);
    return texts;
}

bool UiDriver::IsInteractable(std::string_view path) {
    auto object = Find(path);
    auto selectable = object ? object->GetComponent<engine::Selectable>() : Ref<engine::Selectable>();
    return IsVisible(path) && selectable && selectable->IsInteractable();
}

float UiDriver::FillScale(std::string_view path) {
    auto object = Require(path);
    auto bar = object ? object->GetComponent<launchercore::ProgressBar>() : Ref<launchercore::ProgressBar>();
    if (!bar || !bar->Fill()) {
        ADD_FAILURE() << path << " is no progress bar with a fill";
        // Returned along with the recorded failure, because the test runs on and needs some value.
        return -1;
    }
    return bar->Fill()->Transform().LocalScale().x;
}

engine::Color UiDriver::Tint(std::string_view path) {
    auto object = Require(path);
    auto graphic = object ? object->GetComponent<engine::Graphic>() : Ref<engine::Graphic>();
    if (!graphic) {
        ADD_FAILURE() << path << " has no graphic";
        return {};
    }
    return graphic->DrawnColor();
}

void UiDriver::RunFrames(int count) {
    for (int i = 0; i < count; ++i) engine::Player::RunFrame();
}

std::string UiDriver::Outline() {
    std::ostringstream out;
    for (const auto& root : engine::Scene::RootObjects()) Describe(root, 0, out);
    return out.str();
}

}  // namespace testsupport
