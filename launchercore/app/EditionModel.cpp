#include "launchercore/app/EditionModel.h"

namespace launchercore {

void EditionModel::SetState(EditionState state) {
    state_ = state;
    Changed.Raise();
}

}  // namespace launchercore
