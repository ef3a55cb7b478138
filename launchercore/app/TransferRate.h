#pragma once
// The transfer rate shown during an update's downloads: measured from the bytes received since
// the last sample, at most once per second, on a steady clock. Samples come from the update
// worker while the main thread reads the rate, so every member is behind one lock.
#include <chrono>
#include <cstdint>
#include <mutex>

namespace launchercore {

class TransferRate {
public:
    using Clock = std::chrono::steady_clock;

    explicit TransferRate(Clock::time_point now = Clock::now()) : lastSampleTime_(now) {}

    // Bytes received so far of the file being downloaded. A second or more after the last
    // sample the rate becomes the bytes since then per second; earlier, nothing changes. A count
    // below the last sample means a new file began: its bytes all count as new.
    void Sample(int64_t received, Clock::time_point now = Clock::now());
    // A file has ended: the next file is measured from zero bytes at `now`; the rate shown stays.
    void Restart(Clock::time_point now = Clock::now());
    int32_t BytesPerSecond() const;

private:
    mutable std::mutex lock_;
    Clock::time_point lastSampleTime_;  // under lock_
    int64_t sampledBytes_ = 0;          // under lock_
    int32_t bytesPerSecond_ = 0;        // under lock_
};

}  // namespace launchercore
