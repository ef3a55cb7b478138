/*
 * Registers the label for language switches at start and fills it once itself; each Refresh looks
 * the text component up again and throws when there is none.
 */
#include "launchercore/app/VersionLabel.h"

#include "engine/Application.h"
#include "engine/ui/Text.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/LocalizationManager.h"

namespace launchercore {

void VersionLabel::Start() {
    LocalizationManager::Instance().Register(Self<VersionLabel>().Weak());
    Refresh();
}

void VersionLabel::Refresh() {
    auto text = GetComponent<engine::Text>();
    if (!text) throw InvalidOperationError("the version label on '" + Name() + "' has no text component");
    text->SetText(LocalizationManager::Instance().Format(FormatKey, engine::Application::Version()));
}

}  // namespace launchercore
