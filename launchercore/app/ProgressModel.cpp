/*
 * Announces state changes and resets both bars for a new phase.
 */
#include "launchercore/app/ProgressModel.h"

namespace launchercore {

void ProgressModel::SetState(ProgressState state) {
    state_ = state;
    Changed.Raise();
}

void ProgressModel::Begin(ProgressState state) {
    Base = Base2 = 0;
    Maximum = Maximum2 = 100;
    Value = Value2 = 0;
    Title.clear();
    Detail.clear();
    // Comes last, so listeners find the fields already reset.
    SetState(state);
}

}  // namespace launchercore
