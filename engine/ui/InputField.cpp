/*
 * Edits one line of text from key and text input while the field is focused. Caret and anchor
 * count characters, not bytes, and the selection lies between them in either order;
 * Utf8Text::Offset turns them into byte positions before the string is cut. EraseSelection and
 * Insert change only text and caret; the input handlers then compare with the earlier text to
 * choose between Changed, which raises the event, and a mere label refresh.
 */
#include "engine/ui/InputField.h"

#include <algorithm>

#include "engine/draw/Utf8Text.h"
#include "engine/ui/Clipboard.h"

namespace engine {

void InputField::SetText(std::string text) {
    if (text == text_) return;
    SetTextWithoutNotify(std::move(text));
    onValueChanged_.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string text) {
    text_ = std::move(text);
    if (characterLimit_ > 0 && Utf8Text::Length(text_) > characterLimit_)
        text_.resize(Utf8Text::Offset(text_, characterLimit_));
    caret_ = anchor_ = std::min(caret_, Length());
    ForceLabelUpdate();
}

void InputField::SetContentType(ContentType type) {
    contentType_ = type;
    ForceLabelUpdate();
}

void InputField::SetTextComponent(Ref<Text> label) {
    label_ = std::move(label);
    if (label_) label_->SetOverflow(TextOverflow::Scroll);
    ForceLabelUpdate();
}

void InputField::SetPlaceholder(Ref<Graphic> placeholder) {
    placeholder_ = std::move(placeholder);
    ForceLabelUpdate();
}

int InputField::Length() const { return Utf8Text::Length(text_); }

void InputField::SetSelection(int anchor, int caret) {
    anchor_ = std::clamp(anchor, 0, Length());
    caret_ = std::clamp(caret, 0, Length());
    ForceLabelUpdate();
}

std::string InputField::SelectedText() const {
    std::size_t a = Utf8Text::Offset(text_, std::min(anchor_, caret_));
    std::size_t b = Utf8Text::Offset(text_, std::max(anchor_, caret_));
    return text_.substr(a, b - a);
}

std::string InputField::DisplayText() const {
    if (contentType_ != ContentType::Password) return text_;
    std::string masked;
    // One mask per character, so caret and selection positions fit the masked text too.
    for (int i = Length(); i > 0; --i) masked += MaskCharacter;
    return masked;
}

void InputField::ForceLabelUpdate() {
    if (label_) {
        label_->SetText(DisplayText());
        if (focused_) label_->SetCaret(caret_, std::min(anchor_, caret_), std::max(anchor_, caret_));
        else label_->SetCaret(-1);
    }
    if (placeholder_) placeholder_->SetEnabled(text_.empty() && !focused_);
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    ForceLabelUpdate();
}

void InputField::OnSelect() {
    Selectable::OnSelect();
    focused_ = true;
    // Selects the whole text, so the first typed character replaces it.
    anchor_ = 0;
    caret_ = Length();
    ForceLabelUpdate();
}

void InputField::OnDeselect() {
    Selectable::OnDeselect();
    // Keeps the end-edit event to once per focus.
    if (!focused_) return;
    focused_ = false;
    ForceLabelUpdate();
    onEndEdit_.Invoke(text_);
}

void InputField::EraseSelection() {
    std::size_t a = Utf8Text::Offset(text_, std::min(anchor_, caret_));
    std::size_t b = Utf8Text::Offset(text_, std::max(anchor_, caret_));
    text_.erase(a, b - a);
    caret_ = anchor_ = std::min(anchor_, caret_);
}

void InputField::Insert(const std::string& typed) {
    EraseSelection();
    std::string text;
    for (std::size_t at = 0; at < typed.size();) {  // one line: no control characters
        std::size_t start = at;
        char32_t cp = Utf8Text::Next(typed, at);
        // Copies the character's own bytes. Line breaks and tabs are dropped, so pasting "a", a
        // line break and "b" gives "ab".
        if (cp >= 0x20 && cp != 0x7F) text.append(typed, start, at - start);
    }
    if (characterLimit_ > 0) {
        // The selection is already erased, so its characters count as room: limit 5 with "abcd"
        // left gives 1, and "xyz" is cut to "x".
        int room = std::max(0, characterLimit_ - Length());
        if (Utf8Text::Length(text) > room) text.resize(Utf8Text::Offset(text, room));
    }
    text_.insert(Utf8Text::Offset(text_, caret_), text);
    caret_ = anchor_ = caret_ + Utf8Text::Length(text);
}

void InputField::Changed() {
    ForceLabelUpdate();
    onValueChanged_.Invoke(text_);
}

void InputField::OnTextInput(const std::string& text) {
    if (!focused_ || !IsInteractable()) return;
    std::string before = text_;
    Insert(text);
    if (text_ != before) Changed();
    else ForceLabelUpdate();
}

void InputField::OnKey(const KeyEvent& key) {
    if (!focused_ || !IsInteractable()) return;
    std::string before = text_;
    bool password = contentType_ == ContentType::Password;
    // Shift keeps the anchor and so extends the selection; without it the anchor follows the caret
    // and the selection ends.
    auto move = [&](int to) {
        caret_ = std::clamp(to, 0, Length());
        if (!key.shift) anchor_ = caret_;
    };
    switch (key.key) {
        // Without Shift, a selection collapses to its near end instead of moving one character:
        // anchor 1 and caret 4 give 1 here and 4 for Right.
        case Key::Left: move(!key.shift && anchor_ != caret_ ? std::min(anchor_, caret_) : caret_ - 1); break;
        case Key::Right: move(!key.shift && anchor_ != caret_ ? std::max(anchor_, caret_) : caret_ + 1); break;
        case Key::Home: case Key::Up: move(0); break;
        case Key::End: case Key::Down: move(Length()); break;
        case Key::Backspace:
            // With nothing selected, selects the character before the caret so that one erase
            // serves both cases: caret 3 erases from 2 to 3 and ends at 2. At 0 nothing is erased.
            if (anchor_ == caret_ && caret_ > 0) anchor_ = caret_ - 1;
            EraseSelection();
            break;
        case Key::Delete:
            if (anchor_ == caret_ && caret_ < Length()) anchor_ = caret_ + 1;
            EraseSelection();
            break;
        case Key::A:
            if (key.ctrl) anchor_ = 0, caret_ = Length();
            break;
        case Key::C:
            // A password field neither copies nor cuts, which would put the unmasked text on the
            // clipboard; pasting still works.
            if (key.ctrl && !password && anchor_ != caret_) Clipboard::SetText(SelectedText());
            break;
        case Key::X:
            if (key.ctrl && !password && anchor_ != caret_) {
                Clipboard::SetText(SelectedText());
                EraseSelection();
            }
            break;
        case Key::V:
            if (key.ctrl) Insert(Clipboard::GetText());
            break;
        case Key::Enter:
            onSubmit_.Invoke(text_);
            // Returns at once: a submit listener may set the text, which the comparison below
            // would report as a second change.
            return;
        default: break;
    }
    if (text_ != before) Changed();
    else ForceLabelUpdate();
}

}  // namespace engine
