#include "launchercore/app/BusyIndicator.h"

#include <cmath>
#include <numbers>

#include "engine/Canvas.h"
#include "engine/Time.h"

namespace launchercore {

void BusyIndicator::OnEnable() { phase_ = sinceMove_ = 0; }

void BusyIndicator::Update() {
    if (!Pulse || engine::CanvasGroup::AlphaOf(*GetGameObject()) == 0) return;
    const double elapsed = engine::Time::UnscaledDeltaTime();
    phase_ = std::fmod(phase_ + elapsed, Period);
    sinceMove_ += elapsed;
    // A little slack: two frames of a 60-a-second loop make one step, whatever their rounding.
    if (sinceMove_ < MoveSeconds * 0.9) return;
    sinceMove_ = 0;
    engine::RectTransform& pulse = Pulse->Transform();
    const float width = pulse.OffsetMax().x - pulse.OffsetMin().x;
    const float travel = GetGameObject()->Transform().LocalRect().width - width;
    // Slow at either end, fastest in the middle.
    const auto x = static_cast<float>(travel * 0.5 * (1 - std::cos(2 * std::numbers::pi * phase_ / Period)));
    if (x == pulse.OffsetMin().x) return;
    pulse.SetOffsets({x, pulse.OffsetMin().y}, {x + width, pulse.OffsetMax().y});
}

}  // namespace launchercore
