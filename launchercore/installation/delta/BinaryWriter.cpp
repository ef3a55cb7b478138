/*
 * Encodes integers and length-prefixed text in the byte layout that BinaryReader decodes, handing
 * each piece straight to the stream.
 */
#include "launchercore/installation/delta/BinaryWriter.h"

#include "launchercore/installation/delta/FileStream.h"

namespace launchercore {

template <typename T>
void BinaryWriter::WriteLittleEndian(T value) {
    auto bits = static_cast<std::uint64_t>(value);
    std::uint8_t bytes[sizeof(T)];
    // Negative values were sign-extended to 64 bits; only the low sizeof(T) bytes are kept, so
    // int16 -2 becomes FE FF.
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    stream_.Write(bytes, sizeof bytes);
}

void BinaryWriter::WriteByte(std::uint8_t value) { stream_.Write(&value, 1); }
void BinaryWriter::WriteInt16(std::int16_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteUInt32(std::uint32_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteInt32(std::int32_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteInt64(std::int64_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteBytes(std::span<const std::uint8_t> bytes) { stream_.Write(bytes.data(), bytes.size()); }

void BinaryWriter::WriteString(std::string_view text) {
    auto length = static_cast<std::uint32_t>(text.size());
    // Each byte carries seven bits, with the high bit set while more groups follow: 300 goes out
    // as AC 02, the length of an empty text as a single 00.
    while (length >= 0x80) {
        WriteByte(static_cast<std::uint8_t>(length | 0x80));
        length >>= 7;
    }
    WriteByte(static_cast<std::uint8_t>(length));
    stream_.Write(text.data(), text.size());
}

}  // namespace launchercore
