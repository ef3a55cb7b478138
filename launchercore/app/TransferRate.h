#pragma once
// The transfer rate shown during an update's downloads: the bytes received over the last second,
// or, while a download's bytes have flowed for less than a second, since its first bytes, on a
// steady clock. Samples come from the update worker while the main thread reads the rate, so
// every member is behind one lock.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace launchercore {

class TransferRate {
public:
    using Clock = std::chrono::steady_clock;

    // Another download begins; the rate shown stays until it has a rate of its own.
    void Restart();
    // Bytes received so far of the current download. The first sample of a download (also a
    // count below the last one: another download began) is where its rate is measured from.
    void Sample(int64_t received, Clock::time_point now = Clock::now());
    int32_t BytesPerSecond() const;

private:
    struct Point {
        Clock::time_point Time;
        int64_t Received;
    };
    mutable std::mutex lock_;
    // Oldest first: the download's first sample or the newest sample at least a second old,
    // then the samples of the last second.
    std::deque<Point> points_;    // under lock_
    int32_t bytesPerSecond_ = 0;  // under lock_
};

}  // namespace launchercore
