#pragma once
// Shows that a wait of unknown length goes on: a short bar (Pulse, a child placed at the
// indicator's left edge) glides across the indicator and back. It moves only while a person can
// see it (active, and not faded out by a canvas group), so a hidden indicator asks for no frame
// to be drawn. Main thread only.
#include "engine/Component.h"
#include "engine/GameObject.h"

namespace launchercore {

class BusyIndicator : public engine::Component {
public:
    // Seconds of one glide there and back.
    static constexpr double Period = 1.6;
    // The pulse moves at most this often: smooth to the eye at half the frames of the loop's
    // 60 a second (a window drawn without a graphics card pays for each one).
    static constexpr double MoveSeconds = 1.0 / 30;

    engine::Ref<engine::GameObject> Pulse;

protected:
    // Shown again, it starts from the left edge.
    void OnEnable() override;
    void Update() override;

private:
    double phase_ = 0;      // seconds into the period
    double sinceMove_ = 0;  // seconds since the pulse last moved
};

}  // namespace launchercore
