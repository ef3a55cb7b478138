#pragma once
#include "launchercore/installation/delta/IRollingSum.h"

namespace launchercore {

// Two 16-bit sums with wrap-around: a = 1 + sum of the bytes, b = sum of the running a values;
// the checksum is b in the high and a in the low half.
class RollingAdlerChecksum final : public IRollingSum {
public:
    const std::string& Name() const override;
    std::uint32_t Calculate(std::span<const std::uint8_t> buffer, std::int32_t offset,
                            std::int32_t count) const override;
    std::uint32_t Rotate(std::uint32_t checksum, std::uint8_t removed, std::uint8_t added,
                         std::int32_t windowLength) const override {
        return RotateFast(checksum, removed, added, windowLength);
    }

    // Unchecked forms for the scanning loops, inlined where the concrete type is known.
    static std::uint32_t CalculateFast(const std::uint8_t* bytes, std::size_t count);
    static std::uint32_t RotateFast(std::uint32_t checksum, std::uint8_t removed, std::uint8_t added,
                                    std::int32_t windowLength) {
        auto a = static_cast<std::uint16_t>(checksum);
        auto b = static_cast<std::uint16_t>(checksum >> 16);
        a = static_cast<std::uint16_t>(a - removed + added);
        b = static_cast<std::uint16_t>(b - static_cast<std::uint16_t>(windowLength) * removed + a - 1);
        return (std::uint32_t{b} << 16) | a;
    }
};

}  // namespace launchercore
