#pragma once

namespace launchercore {

// Everything that shows localized texts: refreshed after every language load.
class ILocalizable {
public:
    virtual ~ILocalizable();
    virtual void Refresh() = 0;
};

}  // namespace launchercore
