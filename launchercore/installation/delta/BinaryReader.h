#pragma once
// Little-endian field reader over a FileStream.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launchercore/foundation/Errors.h"

namespace launchercore {

class FileStream;

// The stream ended inside a field.
class EndOfDataError : public IoError {
public:
    using IoError::IoError;
};

class BinaryReader {
public:
    explicit BinaryReader(FileStream& stream) : stream_(stream) {}

    FileStream& Stream() const { return stream_; }
    std::uint8_t ReadByte();
    std::int16_t ReadInt16();
    std::uint32_t ReadUInt32();
    std::int32_t ReadInt32();
    std::int64_t ReadInt64();
    // Exactly count bytes, or EndOfDataError.
    std::vector<std::uint8_t> ReadBytes(std::size_t count);
    // Up to count bytes; fewer only at the end of the stream.
    std::vector<std::uint8_t> ReadUpTo(std::size_t count);
    // A text prefixed by its UTF-8 byte count in 7-bit groups. Answers nothing when the prefix
    // announces more than maxBytes (or is malformed), so a damaged prefix never allocates;
    // invalid UTF-8 comes back with replacement characters.
    std::optional<std::string> ReadString(std::size_t maxBytes);

private:
    void ReadExactly(void* buffer, std::size_t count);
    template <typename T>
    T ReadLittleEndian();

    FileStream& stream_;
};

}  // namespace launchercore
