#pragma once
// Shows the running launcher's version in the localized version format, again after every
// language switch. Needs a text component on the same object.
#include "engine/Component.h"
#include "launchercore/foundation/ILocalizable.h"

namespace launchercore {

class VersionLabel : public engine::Component, public ILocalizable {
public:
    static constexpr const char* FormatKey = "launcher.version";
    void Refresh() override;

protected:
    void Start() override;
};

}  // namespace launchercore
