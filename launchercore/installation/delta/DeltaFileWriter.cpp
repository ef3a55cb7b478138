/*
 * Serialises delta commands in the layout that DeltaFileReader parses. WriteMetadata must come
 * first, since the reader expects the header at the start of the file. Copy commands store only a
 * range of the basis, while data commands carry the bytes themselves, streamed from the source
 * through a reused buffer.
 */
#include "launchercore/installation/delta/DeltaFileWriter.h"

#include <algorithm>

#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/delta/DeltaFormat.h"
#include "launchercore/installation/delta/FileStream.h"

namespace launchercore {

namespace {

constexpr std::int64_t copyBufferSize = 1024 * 1024;

// Puts the stream back where it was, also when the copy fails.
class PositionRestorer {
public:
    explicit PositionRestorer(FileStream& stream) : stream_(stream), position_(stream.Position()) {}
    ~PositionRestorer() { stream_.Seek(position_); }

private:
    FileStream& stream_;
    std::int64_t position_;
};

}  // namespace

void DeltaFileWriter::WriteMetadata(IStrongHash& hashAlgorithm, const std::vector<std::uint8_t>& expectedHash) {
    writer_.WriteBytes(DeltaFormat::DeltaMarker());
    writer_.WriteByte(DeltaFormat::Version);
    writer_.WriteString(hashAlgorithm.Name());
    // The reader rejects any length other than the one its algorithm yields.
    writer_.WriteInt32(static_cast<std::int32_t>(expectedHash.size()));
    writer_.WriteBytes(expectedHash);
    writer_.WriteBytes(DeltaFormat::EndOfMetadataMarker());
}

void DeltaFileWriter::WriteCopyCommand(ByteRange range) {
    writer_.WriteByte(DeltaFormat::CopyCommand);
    writer_.WriteInt64(range.Start);
    writer_.WriteInt64(range.Length);
}

void DeltaFileWriter::WriteDataCommand(FileStream& source, std::int64_t offset, std::int64_t length) {
    PositionRestorer restorer(source);
    // Subtracting keeps the test free of overflow, which offset + length could cause. With a
    // source of 100 bytes, offset 90 and length 20 fail because 90 > 80.
    if (offset < 0 || length < 0 || offset > source.Length() - length)
        throw ArgumentOutOfRangeError("data command range lies outside the source: " + source.Name());
    writer_.WriteByte(DeltaFormat::DataCommand);
    writer_.WriteInt64(length);
    source.Seek(offset);
    // Small commands get a small buffer; it grows up to 1 MiB and is kept for later commands.
    auto need = static_cast<std::size_t>(std::min(length, copyBufferSize));
    if (buffer_.size() < need) buffer_.resize(need);
    std::int64_t copied = 0;
    while (copied < length) {
        auto want = static_cast<std::size_t>(std::min(length - copied, copyBufferSize));
        std::size_t got = source.Read(buffer_.data(), want);
        // A short read just goes round the loop again; only a read of 0 bytes means the end.
        if (got == 0) throw IoError("source ended inside a data command: " + source.Name());
        writer_.WriteBytes({buffer_.data(), got});
        copied += static_cast<std::int64_t>(got);
    }
}

}  // namespace launchercore
