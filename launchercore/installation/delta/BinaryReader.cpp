/*
 * Decodes fixed-width little-endian integers, byte runs and length-prefixed text from a stream.
 * Apart from ReadUpTo, the reads all end in ReadExactly, so a field cut short throws
 * EndOfDataError instead of returning partial data.
 */
#include "launchercore/installation/delta/BinaryReader.h"

#include "launchercore/foundation/Utf8.h"
#include "launchercore/installation/delta/FileStream.h"

namespace launchercore {

void BinaryReader::ReadExactly(void* buffer, std::size_t count) {
    if (stream_.Read(buffer, count) != count) throw EndOfDataError("unexpected end of data in " + stream_.Name());
}

std::uint8_t BinaryReader::ReadByte() {
    std::uint8_t b = 0;
    ReadExactly(&b, 1);
    return b;
}

template <typename T>
T BinaryReader::ReadLittleEndian() {
    std::uint8_t bytes[sizeof(T)];
    ReadExactly(bytes, sizeof bytes);
    std::uint64_t value = 0;
    // Shifting by position makes the result independent of the host's byte order. The cast below
    // restores the sign: FF FF read as int16 gives -1.
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
    return static_cast<T>(value);
}

std::int16_t BinaryReader::ReadInt16() { return ReadLittleEndian<std::int16_t>(); }
std::uint32_t BinaryReader::ReadUInt32() { return ReadLittleEndian<std::uint32_t>(); }
std::int32_t BinaryReader::ReadInt32() { return ReadLittleEndian<std::int32_t>(); }
std::int64_t BinaryReader::ReadInt64() { return ReadLittleEndian<std::int64_t>(); }

std::vector<std::uint8_t> BinaryReader::ReadBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    ReadExactly(bytes.data(), count);
    return bytes;
}

std::vector<std::uint8_t> BinaryReader::ReadUpTo(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    bytes.resize(stream_.Read(bytes.data(), count));
    return bytes;
}

std::optional<std::string> BinaryReader::ReadString(std::size_t maxBytes) {
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
        // Shifts 0 to 28 allow five groups; a sixth is refused before its byte is read. The bytes
        // AC 02 give 0x2C + (2 << 7) = 300.
        if (shift > 28) return std::nullopt;  // more than five groups
        std::uint8_t b = ReadByte();
        length |= std::uint64_t{b & 0x7Fu} << shift;
        if ((b & 0x80) == 0) break;
    }
    // On this refusal the stream stands just behind the prefix, with the text still unread.
    if (length > maxBytes) return std::nullopt;
    std::string text(length, '\0');
    ReadExactly(text.data(), text.size());
    return Utf8::Sanitize(text);
}

}  // namespace launchercore
