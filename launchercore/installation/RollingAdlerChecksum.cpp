#include "launchercore/installation/RollingAdlerChecksum.h"

#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/DeltaFormat.h"

namespace launchercore {

const std::string& RollingAdlerChecksum::Name() const { return DeltaFormat::RollingSumName(); }

std::uint32_t RollingAdlerChecksum::Calculate(std::span<const std::uint8_t> buffer, std::int32_t offset,
                                              std::int32_t count) const {
    if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > buffer.size())
        throw ArgumentOutOfRangeError("checksum range lies outside the buffer");
    return CalculateFast(buffer.data() + offset, static_cast<std::size_t>(count));
}

std::uint32_t RollingAdlerChecksum::CalculateFast(const std::uint8_t* bytes, std::size_t count) {
    // b is the sum of the running a values: 1 per byte plus each byte weighted by how many
    // running sums it enters. Written this way the loop has no carried chain and vectorises;
    // 32-bit sums agree with 16-bit ones modulo 2^16.
    std::uint32_t sum = 0;
    std::uint32_t weighted = 0;
    auto weight = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        weighted += (weight - static_cast<std::uint32_t>(i)) * bytes[i];
    }
    auto a = static_cast<std::uint16_t>(1 + sum);
    auto b = static_cast<std::uint16_t>(weight + weighted);
    return (std::uint32_t{b} << 16) | a;
}

}  // namespace launchercore
