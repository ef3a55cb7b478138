#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace launchercore {

// A weak checksum of a window that can be moved on by one byte in constant time.
class IRollingSum {
public:
    virtual ~IRollingSum() = default;
    virtual const std::string& Name() const = 0;
    // Checksum of buffer[offset .. offset+count); a range outside the buffer is an ArgumentOutOfRangeError.
    virtual std::uint32_t Calculate(std::span<const std::uint8_t> buffer, std::int32_t offset,
                                    std::int32_t count) const = 0;
    // The checksum of the window moved on by one byte: removed leaves, added enters.
    virtual std::uint32_t Rotate(std::uint32_t checksum, std::uint8_t removed, std::uint8_t added,
                                 std::int32_t windowLength) const = 0;
};

}  // namespace launchercore
