#pragma once
// The progress of one operation of an edition, as two bars with a text each: the main bar
// (Base, Maximum, Value) with Title, and the second bar (Base2, Maximum2, Value2) with Detail.
// The edition controller writes it on the main thread; the edition card copies it into its bars
// once per frame. Only a state change raises Changed; the other fields are written directly.
// The texts keep their keys, so the card writes them in the language of each frame.
#include <cstdint>

#include "launchercore/app/ChangedEvent.h"
#include "launchercore/foundation/LocalizableText.h"

namespace launchercore {

enum class ProgressState { Failed, Downloading, Extracting, Working, Idle };

class ProgressModel {
public:
    ProgressState State() const { return state_; }
    // Stores the state, then raises Changed (also when the state is the same).
    void SetState(ProgressState state);
    // A new phase: both bars at 0 of 100 (base 0), both texts empty, then SetState.
    void Begin(ProgressState state);

    int32_t Base = 0;
    int32_t Maximum = 0;
    int32_t Value = 0;
    LocalizableText Title;
    int32_t Base2 = 0;
    int32_t Maximum2 = 0;
    int32_t Value2 = 0;
    LocalizableText Detail;
    ChangedEvent Changed;

private:
    ProgressState state_ = ProgressState::Idle;
};

}  // namespace launchercore
