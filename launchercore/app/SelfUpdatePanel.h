#pragma once
// Checks at start whether a newer launcher is published; if so downloads its installer, checks
// its signature, starts it and quits. Until the check ends "not newer" the rest of the
// interface stays inactive. Main thread only.
#include <string>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/ui/Text.h"

namespace launchercore {

class ProgressBar;

class SelfUpdatePanel : public engine::Component {
public:
    // Set in the scene (from the deployment settings) before the panel wakes.
    std::string VersionUrl;
    std::string InstallerUrl;
    std::string InstallerFileName;
    engine::Ref<engine::GameObject> Panel;
    engine::Ref<engine::GameObject> MainInterface;
    engine::Ref<ProgressBar> DownloadBar;
    engine::Ref<engine::Text> StatusText;

    void OnVersionChecked(bool newer);

protected:
    void Start() override;
};

}  // namespace launchercore
