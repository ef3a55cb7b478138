#include "launchercore/installation/delta/RollingAdlerChecksum.h"

#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/delta/DeltaFormat.h"

namespace launchercore {

const std::string& RollingAdlerChecksum::Name() const { return DeltaFormat::RollingSumName(); }

std::uint32_t RollingAdlerChecksum::Calculate(std::span<const std::uint8_t> buffer, std::int32_t offset,
                                              std::int32_t count) const {
    if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > buffer.size())
        throw ArgumentOutOfRangeError("checksum range lies outside the buffer");
    return CalculateFast(buffer.data() + offset, static_cast<std::size_t>(count));
}

std::uint32_t RollingAdlerChecksum::CalculateFast(const std::uint8_t* bytes, std::size_t count) {
    // With x[i] the bytes: a = 1 + S where S = sum of x[i], and b = sum of the running a values
    // = n + n * S - I where I = sum of i * x[i]. All of it is needed only modulo 2^16, so 16-bit
    // lanes that wrap are exact. The bytes are taken in chunks of 16, one lane per column k;
    // per lane, s sums the column and p sums s after every chunk, which makes p the sum of
    // (C - c) * x[16c + k] over the C chunks c. No multiplication is left in the loop, and the
    // compiler turns the lanes into vector additions.
    constexpr std::size_t lanes = 16;
    std::uint16_t s[lanes] = {};
    std::uint16_t p[lanes] = {};
    const std::size_t chunks = count / lanes;
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::uint8_t* x = bytes + c * lanes;
        for (std::size_t k = 0; k < lanes; ++k) {
            s[k] = static_cast<std::uint16_t>(s[k] + x[k]);
            p[k] = static_cast<std::uint16_t>(p[k] + s[k]);
        }
    }
    // Sum of c * x[16c + k] is C * s - p, so lane k adds 16 * (C * s - p) + k * s to I.
    auto chunkCount = static_cast<std::uint32_t>(chunks);
    std::uint32_t sum = 0;
    std::uint32_t index = 0;
    for (std::size_t k = 0; k < lanes; ++k) {
        sum += s[k];
        index += lanes * (chunkCount * s[k] - p[k]) + k * s[k];
    }
    for (std::size_t i = chunks * lanes; i < count; ++i) {
        sum += bytes[i];
        index += static_cast<std::uint32_t>(i) * bytes[i];
    }
    auto n = static_cast<std::uint32_t>(count);
    auto a = static_cast<std::uint16_t>(1 + sum);
    auto b = static_cast<std::uint16_t>(n + n * sum - index);
    return (std::uint32_t{b} << 16) | a;
}

}  // namespace launchercore
