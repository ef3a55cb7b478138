#pragma once
// Opens its address with the desktop's handler when its button (on the same object) is clicked.
#include <string>

#include "engine/Component.h"

namespace launchercore {

class OpenUrlButton : public engine::Component {
public:
    std::string Url;

protected:
    // Replaces the button's click listeners with the one that opens Url.
    void Start() override;
};

}  // namespace launchercore
