#include "launchercore/app/TransferRate.h"

#include <algorithm>
#include <limits>

namespace launchercore {

void TransferRate::Sample(int64_t received, Clock::time_point now) {
    std::lock_guard guard(lock_);
    if (received < sampledBytes_) sampledBytes_ = 0;
    if (now - lastSampleTime_ < std::chrono::seconds(1)) return;
    const double seconds = std::chrono::duration<double>(now - lastSampleTime_).count();
    const double rate = static_cast<double>(received - sampledBytes_) / seconds;
    bytesPerSecond_ = static_cast<int32_t>(std::clamp(rate, 0.0, double(std::numeric_limits<int32_t>::max())));
    sampledBytes_ = received;
    lastSampleTime_ = now;
}

void TransferRate::Restart(Clock::time_point now) {
    std::lock_guard guard(lock_);
    sampledBytes_ = 0;
    lastSampleTime_ = now;
}

int32_t TransferRate::BytesPerSecond() const {
    std::lock_guard guard(lock_);
    return bytesPerSecond_;
}

}  // namespace launchercore
