/*
 * Stores both fields before raising Changed, so a listener reads a matching pair.
 */
#include "launchercore/app/EditionModel.h"

namespace launchercore {

void EditionModel::SetState(EditionState state, std::string_view failureKey) {
    state_ = state;
    failureKey_ = failureKey;
    Changed.Raise();
}

}  // namespace launchercore
