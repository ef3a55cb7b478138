#pragma once
// The observable state of one edition card: the edition's state and the progress of its patch
// update and of its package install. The edition controller is its only writer, on the main
// thread; the main window rebuilds the card on Changed. The two progress records live as long
// as the model and are never replaced, so holders may keep references to them.
#include "launchercore/app/ChangedEvent.h"
#include "launchercore/app/ProgressModel.h"

namespace launchercore {

enum class EditionState { Initial, NotInstalled, Installing, UpdateAvailable, Updating, Ready };

class EditionModel {
public:
    EditionState State() const { return state_; }
    // Stores the state, then raises Changed (also when the state is the same).
    void SetState(EditionState state);

    ProgressModel UpdateProgress;
    ProgressModel PackageProgress;
    ChangedEvent Changed;

private:
    EditionState state_ = EditionState::Initial;
};

}  // namespace launchercore
