#pragma once
// A developer overlay drawn with the immediate-mode GUI: two buttons that switch the debug
// text table between two languages, and the translation of one key in the window's centre.
#include <string>

#include "engine/Component.h"

namespace launchercore {

class LanguageDebugOverlay : public engine::Component {
public:
    static constexpr const char* FirstLanguage = "en";
    static constexpr const char* SecondLanguage = "de";
    static constexpr const char* ShownKey = "greeting";

protected:
    void Start() override;
    void OnGUI() override;

private:
    float centreX_ = 0, centreY_ = 0;
};

}  // namespace launchercore
