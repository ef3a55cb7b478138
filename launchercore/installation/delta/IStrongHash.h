#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace launchercore {

class FileStream;

// The strong hash that confirms block matches and checks patched files.
class IStrongHash {
public:
    virtual ~IStrongHash() = default;
    virtual const std::string& Name() const = 0;
    virtual std::int32_t HashLength() const = 0;
    // Hashes from the stream's current position to its end.
    virtual std::vector<std::uint8_t> ComputeHash(FileStream& stream) = 0;
    // Hashes buffer[offset .. offset+count); a range outside the buffer is an ArgumentOutOfRangeError.
    virtual std::vector<std::uint8_t> ComputeHash(std::span<const std::uint8_t> buffer, std::int64_t offset,
                                                  std::int64_t count) = 0;
    // Hashing in pieces: Begin, Append for each piece, then End answers the hash of them all.
    virtual void Begin() = 0;
    virtual void Append(std::span<const std::uint8_t> bytes) = 0;
    virtual std::vector<std::uint8_t> End() = 0;
};

}  // namespace launchercore
