#include "launchercore/app/BusyIndicator.h"

#include <cmath>
#include <numbers>

#include "engine/Time.h"
#include "engine/ui/Canvas.h"

namespace launchercore {

void BusyIndicator::OnEnable() { phase_ = 0; }

void BusyIndicator::Update() {
    if (!Pulse || engine::CanvasGroup::AlphaOf(*GetGameObject()) == 0) return;
    phase_ = std::fmod(phase_ + engine::Time::UnscaledDeltaTime(), Period);
    engine::RectTransform& pulse = Pulse->Transform();
    const float width = pulse.OffsetMax().x - pulse.OffsetMin().x;
    const float travel = GetGameObject()->Transform().LocalRect().width - width;
    // Slow at either end, fastest in the middle.
    const auto x = static_cast<float>(travel * 0.5 * (1 - std::cos(2 * std::numbers::pi * phase_ / Period)));
    if (x == pulse.OffsetMin().x) return;
    pulse.SetOffsets({x, pulse.OffsetMin().y}, {x + width, pulse.OffsetMax().y});
}

}  // namespace launchercore
