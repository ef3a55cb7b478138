/*
 * Parses a delta file: a header naming the hash algorithm and the expected hash, then commands,
 * each a code byte followed by 64-bit fields. The header is read on demand by whichever of
 * ExpectedHash, HashAlgorithm and Apply is called first. Apply then turns the commands into
 * callbacks in file order. They all share one stream position, so nothing else may move the stream
 * between the header and the commands.
 */
#include "launchercore/installation/delta/DeltaFileReader.h"

#include <algorithm>

#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/DeltaFormat.h"
#include "launchercore/installation/delta/FileStream.h"

namespace launchercore {

namespace {

const std::string applyingOperation = "Applying delta";
const char corruptMessage[] = "the delta file is corrupt";
const char versionMessage[] = "the delta file has an unsupported format version";
constexpr std::int64_t chunkSize = 4 * 1024 * 1024;

}  // namespace

// A null sink is replaced by a silent one, so Apply can report without a check.
DeltaFileReader::DeltaFileReader(FileStream& delta, std::shared_ptr<IProgressSink> progress)
    : reader_(delta), progress_(progress ? std::move(progress) : std::make_shared<SilentProgress>()) {}

void DeltaFileReader::ReadMetadata() {
    if (metadataRead_) return;
    FileStream& stream = reader_.Stream();
    stream.Seek(0);
    const auto& marker = DeltaFormat::DeltaMarker();
    if (reader_.ReadUpTo(marker.size()) != marker) throw CorruptDeltaFileError(corruptMessage);
    if (reader_.ReadByte() != DeltaFormat::Version) throw CorruptDeltaFileError(versionMessage);
    auto name = reader_.ReadString(DeltaFormat::MaxNameLength);
    if (!name) throw CorruptDeltaFileError(corruptMessage);
    auto algorithm = DeltaHashes::ByName(*name);
    // Any other length cannot be this algorithm's hash, and a damaged one must not allocate.
    if (reader_.ReadInt32() != algorithm->HashLength()) throw CorruptDeltaFileError(corruptMessage);
    auto expected = reader_.ReadBytes(static_cast<std::size_t>(algorithm->HashLength()));
    const auto& end = DeltaFormat::EndOfMetadataMarker();
    if (reader_.ReadUpTo(end.size()) != end) throw CorruptDeltaFileError(corruptMessage);
    // The members are set only after every check has passed, so a failed read leaves metadataRead_
    // false and the next call starts over.
    algorithm_ = std::move(algorithm);
    expectedHash_ = std::move(expected);
    metadataRead_ = true;
}

const std::vector<std::uint8_t>& DeltaFileReader::ExpectedHash() {
    ReadMetadata();
    return expectedHash_;
}

std::shared_ptr<IStrongHash> DeltaFileReader::HashAlgorithm() {
    ReadMetadata();
    return algorithm_;
}

void DeltaFileReader::Apply(const WriteDataAction& writeData, const CopyAction& copy) {
    FileStream& stream = reader_.Stream();
    const std::int64_t total = stream.Length();
    // Leaves the stream at the first command on a first call; once the header has been read, it
    // does not move the position.
    ReadMetadata();
    while (stream.Position() < total) {
        std::uint8_t code = reader_.ReadByte();
        progress_->ReportProgress(applyingOperation, stream.Position(), total);
        if (code == DeltaFormat::CopyCommand) {
            std::int64_t start = reader_.ReadInt64();
            std::int64_t length = reader_.ReadInt64();
            // Only the sign is checked, because the length of the basis is not known here.
            if (start < 0 || length < 0) throw CorruptDeltaFileError(corruptMessage);
            copy(start, length);
        } else if (code == DeltaFormat::DataCommand) {
            std::int64_t length = reader_.ReadInt64();
            // A length of 10 MiB is delivered as chunks of 4, 4 and 2 MiB; a length of 0 calls
            // nothing.
            for (std::int64_t delivered = 0; delivered < length;) {
                std::int64_t n = std::min(length - delivered, chunkSize);
                // Checked before reading so that a damaged length never allocates.
                if (n > total - stream.Position()) throw CorruptDeltaFileError(corruptMessage);
                auto count = static_cast<std::size_t>(n);
                if (chunk_.size() < count) chunk_.resize(count);
                if (stream.Read(chunk_.data(), count) != count) throw CorruptDeltaFileError(corruptMessage);
                // The view covers count bytes, as chunk_ may be larger from an earlier chunk. The
                // next chunk overwrites them, so the callback must use them before it returns.
                writeData({chunk_.data(), count});
                delivered += n;
            }
        }
        // Any other byte is skipped.
    }
}

}  // namespace launchercore
