/*
 * Keeps a sliding window of byte counts and derives the rate from its oldest and newest points.
 */
#include "launchercore/app/TransferRate.h"

#include <algorithm>
#include <limits>

namespace launchercore {

void TransferRate::Restart() {
    std::lock_guard guard(lock_);
    points_.clear();
    bytesPerSecond_.reset();
}

void TransferRate::Sample(int64_t received, Clock::time_point now) {
    std::lock_guard guard(lock_);
    if (points_.empty() || received < points_.back().Received) {
        points_.assign(1, {now, received});
        bytesPerSecond_.reset();
        lastArrival_ = now;
        return;
    }
    if (received > points_.back().Received) lastArrival_ = now;
    points_.push_back({now, received});
    while (points_.size() > 2 && points_[1].Time <= now - Span) points_.pop_front();
    // With samples of 0, 100 and 1200 bytes at 0, 0.4 and 1.5 s, the first is dropped because the
    // second is already a span old; the rate is 1100 / 1.1 = 1000.
    const Point& from = points_.front();
    if (now - from.Time < Span) return;
    const double rate = static_cast<double>(received - from.Received) / std::chrono::duration<double>(now - from.Time).count();
    // Clamped before the cast, since converting an out-of-range double to int32_t is undefined.
    bytesPerSecond_ = static_cast<int32_t>(std::clamp(rate, 0.0, double(std::numeric_limits<int32_t>::max())));
}

std::optional<int32_t> TransferRate::BytesPerSecond() const {
    std::lock_guard guard(lock_);
    return bytesPerSecond_;
}

bool TransferRate::Stalled(Clock::time_point now) const {
    std::lock_guard guard(lock_);
    return !points_.empty() && now - lastArrival_ >= StallTime;
}

}  // namespace launchercore
