#pragma once
// The transfer rate shown during an update's downloads: the bytes of the current download
// received over at least its last second, on a steady clock. There is no rate until a second of
// the download lies behind it: bytes that arrive together (a server sends a second's worth at
// once) would otherwise be spread over microseconds, and a rate of an earlier download is not one
// of this download. A download whose server sends nothing for StallTime is stalled: a rate would
// then tell of bytes that no longer come. Samples come from the update worker while the main
// thread reads the rate, so every member is behind one lock.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace launchercore {

class TransferRate {
public:
    using Clock = std::chrono::steady_clock;
    // The least time a rate is measured over.
    static constexpr std::chrono::seconds Span{1};
    // How long a download may receive nothing before it counts as waiting for its server.
    static constexpr std::chrono::seconds StallTime{3};

    // Another download begins: no rate until it has one of its own.
    void Restart();
    // Bytes received so far of the current download. The first sample of a download (also a
    // count below the last one: another download began) is where its rate is measured from.
    void Sample(int64_t received, Clock::time_point now = Clock::now());
    // Nothing until the current download's samples span a second.
    std::optional<int32_t> BytesPerSecond() const;
    // Whether nothing came for StallTime since the current download's first sample or the last
    // sample that brought bytes; false without a sample.
    bool Stalled(Clock::time_point now = Clock::now()) const;

private:
    struct Point {
        Clock::time_point Time;
        int64_t Received;
    };
    mutable std::mutex lock_;
    // Oldest first: the download's first sample or the newest sample at least a span old, then
    // the samples of the last span.
    std::deque<Point> points_;               // under lock_
    std::optional<int32_t> bytesPerSecond_;  // under lock_
    Clock::time_point lastArrival_;          // under lock_; meaningful with a sample
};

}  // namespace launchercore
