#pragma once
// The observable state of one edition card: the edition's state, what went wrong last, and the
// progress of its patch update and of its package install. The edition controller is its only
// writer, on the main thread; the main window rebuilds the card on Changed. The two progress
// records live as long as the model and are never replaced, so holders may keep references to them.
#include <string>
#include <string_view>

#include "launchercore/app/ChangedEvent.h"
#include "launchercore/app/ProgressModel.h"

namespace launchercore {

// Waiting: another launcher's patch run is changing the edition's files (it repairs what an
// interrupted update left); the card offers nothing until that run has ended.
enum class EditionState { Initial, NotInstalled, Installing, UpdateAvailable, Updating, Ready, Waiting };

class EditionModel {
public:
    EditionState State() const { return state_; }
    // The localization key of a plain-language message about the operation that failed last,
    // shown on the card beside the state's actions; empty when the last operation did not fail.
    const std::string& FailureKey() const { return failureKey_; }
    // Stores the state and the failure (none by default: a new state clears an old failure),
    // then raises Changed (also when both are the same).
    void SetState(EditionState state, std::string_view failureKey = {});

    ProgressModel UpdateProgress;
    ProgressModel PackageProgress;
    ChangedEvent Changed;

private:
    EditionState state_ = EditionState::Initial;
    std::string failureKey_;
};

}  // namespace launchercore
