/*
 * Draws two language buttons and, at the window centre measured once in Start, one translated
 * text.
 */
#include "launchercore/app/LanguageDebugOverlay.h"

#include "engine/Screen.h"
#include "engine/ui/GUI.h"
#include "launchercore/app/TextTableLocalizer.h"

namespace launchercore {

void LanguageDebugOverlay::Start() {
    centreX_ = static_cast<float>(engine::Screen::Width() / 2);
    centreY_ = static_cast<float>(engine::Screen::Height() / 2);
}

void LanguageDebugOverlay::OnGUI() {
    auto choose = [](const char* code) {
        if (auto localizer = TextTableLocalizer::Instance()) localizer->SetLanguage(code);
    };
    if (engine::GUI::Button({10, 10, 50, 22}, FirstLanguage)) choose(FirstLanguage);
    if (engine::GUI::Button({70, 10, 50, 22}, SecondLanguage)) choose(SecondLanguage);
    auto localizer = TextTableLocalizer::Instance();
    // Half the label's size is taken off the centre: in a 1920 by 1080 window it starts at 910,
    // 529. Without a localizer the bare key is shown.
    engine::GUI::Label({centreX_ - 50, centreY_ - 11, 100, 22}, localizer ? localizer->Translate(ShownKey) : ShownKey);
}

}  // namespace launchercore
