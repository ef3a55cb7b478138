/*
 * Parses a signature file front to back: marker, version, the two algorithm names, end marker,
 * then fixed-size block records up to the end of the file. The hash named in the metadata
 * determines the record size, so the names must be resolved before any block is read. Nothing
 * rewinds the stream, so a reader serves for one ReadSignature call.
 */
#include "launchercore/installation/delta/SignatureFileReader.h"

#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/DeltaFormat.h"

namespace launchercore {

namespace {

const std::string readingOperation = "Reading signature";
const char corruptMessage[] = "the signature file is corrupt";
const char versionMessage[] = "the signature file has an unsupported format version";
const char recordsMessage[] = "the signature file's block records are incomplete";

std::string readName(BinaryReader& reader) {
    auto name = reader.ReadString(DeltaFormat::MaxNameLength);
    if (!name) throw CorruptDeltaFileError(corruptMessage);
    return *name;
}

}  // namespace

// A null sink becomes a silent one, so the reports below need no check. reader_ is built on
// stream_, which must stay declared before it.
SignatureFileReader::SignatureFileReader(const std::filesystem::path& path, std::shared_ptr<IProgressSink> progress)
    : progress_(progress ? std::move(progress) : std::make_shared<SilentProgress>()),
      stream_(FileStream::OpenRead(path)),
      reader_(stream_) {}

FileSignature SignatureFileReader::ReadSignature() {
    const std::int64_t length = stream_.Length();
    progress_->ReportProgress(readingOperation, stream_.Position(), length);

    const auto& marker = DeltaFormat::SignatureMarker();
    if (reader_.ReadUpTo(marker.size()) != marker) throw CorruptDeltaFileError(corruptMessage);
    if (reader_.ReadByte() != DeltaFormat::Version) throw CorruptDeltaFileError(versionMessage);
    std::string hashName = readName(reader_);
    std::string rollingName = readName(reader_);
    const auto& end = DeltaFormat::EndOfMetadataMarker();
    if (reader_.ReadUpTo(end.size()) != end) throw CorruptDeltaFileError(corruptMessage);
    progress_->ReportProgress(readingOperation, stream_.Position(), length);

    auto hash = DeltaHashes::ByName(hashName);
    auto rolling = DeltaRollingSums::ByName(rollingName);
    FileSignature signature(hash, rolling);

    // A record is a 2-byte length, a 4-byte rolling checksum and the hash: 26 bytes with a 20-byte
    // SHA-1.
    const std::int64_t recordLength = hash->HashLength() + 6;
    // Checked before any block is read: with 26-byte records, 52 remaining bytes are two blocks,
    // while 60 leave 8 over and are refused.
    if ((length - stream_.Position()) % recordLength != 0) throw CorruptDeltaFileError(recordsMessage);
    signature.Blocks.reserve(static_cast<std::size_t>((length - stream_.Position()) / recordLength));
    std::int64_t start = 0;
    while (stream_.Position() < length - 1) {
        BlockSignature block;
        // Offsets are not stored in the file but summed from the lengths: blocks of 2048, 2048 and
        // 904 start at 0, 2048 and 4096.
        block.Start = start;
        block.Length = reader_.ReadInt16();
        block.RollingChecksum = reader_.ReadUInt32();
        block.Hash = reader_.ReadBytes(static_cast<std::size_t>(hash->HashLength()));
        start += block.Length;
        signature.Blocks.push_back(std::move(block));
        progress_->ReportProgress(readingOperation, stream_.Position(), length);
    }
    return signature;
}

}  // namespace launchercore
