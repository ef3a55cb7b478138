#pragma once
// What components implement to receive input from the event system. A pointer event goes to
// the nearest object, from the graphic hit upwards, that has a component implementing
// IPointerHandler; keys and typed text go to the selected object.
#include <string>

#include "engine/UiMath.h"

namespace engine {

struct PointerEventData {
    Vector2 position;  // window pixels
};

class IPointerHandler {
public:
    virtual ~IPointerHandler() = default;
    virtual void OnPointerEnter(const PointerEventData&) {}
    virtual void OnPointerExit(const PointerEventData&) {}
    virtual void OnPointerDown(const PointerEventData&) {}
    virtual void OnPointerUp(const PointerEventData&) {}
    // Down and up on the same object.
    virtual void OnPointerClick(const PointerEventData&) {}
};

class ISelectHandler {
public:
    virtual ~ISelectHandler() = default;
    virtual void OnSelect() {}
    virtual void OnDeselect() {}
};

enum class Key { Other, Tab, Enter, Escape, Backspace, Delete, Left, Right, Up, Down, Home, End, A, C, V, X };

struct KeyEvent {
    Key key = Key::Other;
    bool shift = false;
    bool ctrl = false;
};

class IKeyboardHandler {
public:
    virtual ~IKeyboardHandler() = default;
    virtual void OnKey(const KeyEvent&) {}
    // UTF-8 text typed (one or more characters).
    virtual void OnTextInput(const std::string&) {}
};

}  // namespace engine
