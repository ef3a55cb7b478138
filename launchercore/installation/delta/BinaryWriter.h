#pragma once
// Little-endian field writer over a FileStream.
#include <cstdint>
#include <span>
#include <string_view>

namespace launchercore {

class FileStream;

class BinaryWriter {
public:
    explicit BinaryWriter(FileStream& stream) : stream_(stream) {}

    FileStream& Stream() const { return stream_; }
    void WriteByte(std::uint8_t value);
    void WriteInt16(std::int16_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteInt32(std::int32_t value);
    void WriteInt64(std::int64_t value);
    void WriteBytes(std::span<const std::uint8_t> bytes);
    // The UTF-8 byte count in 7-bit groups (least significant first), then the bytes.
    void WriteString(std::string_view text);

private:
    template <typename T>
    void WriteLittleEndian(T value);

    FileStream& stream_;
};

}  // namespace launchercore
