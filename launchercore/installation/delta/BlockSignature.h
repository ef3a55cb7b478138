#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace launchercore {

// One block of a basis file.
struct BlockSignature {
    std::int64_t Start = 0;
    std::int16_t Length = 0;
    std::vector<std::uint8_t> Hash;
    std::uint32_t RollingChecksum = 0;

    // "start length checksum hash", the hash in lower-case hexadecimal; for diagnostics.
    std::string ToText() const;

    bool operator==(const BlockSignature&) const = default;
};

}  // namespace launchercore
