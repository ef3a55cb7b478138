#pragma once
// A one-line text entry. Selected (by a click or Tab) it takes typed text at its caret;
// arrows, Home and End move the caret (with Shift they select), Backspace and Delete erase,
// Ctrl+A selects all, Ctrl+C / Ctrl+X / Ctrl+V copy, cut and paste, Enter submits.
//
// In password mode the label shows one mask character per character while GetText() keeps
// the text; copying and cutting are refused there, so the password never reaches the
// clipboard. The label is a Text (usually a child) that, while the field is focused, scrolls to
// keep the caret in view and is clipped to its rect; the placeholder shows while the field is
// empty.
#include <string>

#include "engine/ui/Event.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"

namespace engine {

class InputField : public Selectable, public IKeyboardHandler {
public:
    enum class ContentType { Standard, Password };
    static constexpr const char* MaskCharacter = "\u2022";

    const std::string& GetText() const { return text_; }
    // Raises OnValueChanged when the text changes.
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);

    ContentType GetContentType() const { return contentType_; }
    void SetContentType(ContentType type);
    // 0: no limit; counts characters (code points).
    int CharacterLimit() const { return characterLimit_; }
    void SetCharacterLimit(int limit) { characterLimit_ = limit < 0 ? 0 : limit; }

    Ref<Text> TextComponent() const { return label_; }
    void SetTextComponent(Ref<Text> label);
    Ref<Graphic> Placeholder() const { return placeholder_; }
    void SetPlaceholder(Ref<Graphic> placeholder);

    Event<std::string>& OnValueChanged() { return onValueChanged_; }
    Event<std::string>& OnSubmit() { return onSubmit_; }
    Event<std::string>& OnEndEdit() { return onEndEdit_; }

    bool IsFocused() const { return focused_; }
    // Caret and selection anchor as code-point indices.
    int CaretPosition() const { return caret_; }
    int SelectionAnchor() const { return anchor_; }
    void SetSelection(int anchor, int caret);
    std::string SelectedText() const;

    // What the label shows: the text, or masks in password mode.
    std::string DisplayText() const;
    // Writes the label (and placeholder) from the field now.
    void ForceLabelUpdate();

    void OnSelect() override;
    void OnDeselect() override;
    void OnKey(const KeyEvent& key) override;
    void OnTextInput(const std::string& text) override;

protected:
    void OnEnable() override;

private:
    void Insert(const std::string& text);
    void EraseSelection();
    void Changed();
    int Length() const;

    std::string text_;
    ContentType contentType_ = ContentType::Standard;
    int characterLimit_ = 0;
    Ref<Text> label_;
    Ref<Graphic> placeholder_;
    bool focused_ = false;
    int caret_ = 0, anchor_ = 0;
    Event<std::string> onValueChanged_, onSubmit_, onEndEdit_;
};

}  // namespace engine
