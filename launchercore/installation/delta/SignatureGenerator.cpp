/*
 * Cuts a basis file into consecutive blocks and hands the sink a strong hash and a rolling
 * checksum for each. Generate sends the metadata first, then the blocks in file order. Both steps
 * rewind the basis themselves, so its position beforehand does not matter. The read buffer is a
 * member and is reused between runs.
 */
#include "launchercore/installation/delta/SignatureGenerator.h"

#include <algorithm>

#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/FileStream.h"
#include "launchercore/installation/delta/RollingAdlerChecksum.h"

namespace launchercore {

namespace {

const std::string buildingOperation = "Building signature";
constexpr std::size_t readSize = 256 * 1024;

}  // namespace

SignatureGenerator::SignatureGenerator()
    : progress_(std::make_shared<SilentProgress>()),
      hashAlgorithm_(DeltaHashes::Sha1()),
      rollingSum_(std::make_shared<RollingAdlerChecksum>()) {}

// The upper limit, 31744, keeps every block length within the 16-bit field of BlockSignature and
// lets at least eight blocks fit into one full-size read.
void SignatureGenerator::SetBlockSize(std::int16_t size) {
    if (size < MinBlockSize)
        throw PatchVerificationError("block size must be at least " + std::to_string(MinBlockSize) + " bytes");
    if (size > MaxBlockSize)
        throw PatchVerificationError("block size must be at most " + std::to_string(MaxBlockSize) + " bytes");
    blockSize_ = size;
}

void SignatureGenerator::Generate(FileStream& basis, ISignatureSink& sink) {
    WriteMetadata(basis, sink);
    WriteChunks(basis, sink);
}

void SignatureGenerator::WriteMetadata(FileStream& basis, ISignatureSink& sink) {
    basis.Seek(0);
    sink.WriteMetadata(*hashAlgorithm_, *rollingSum_);
}

void SignatureGenerator::WriteChunks(FileStream& basis, ISignatureSink& sink) {
    basis.Seek(0);
    const std::int64_t length = basis.Length();
    const auto blockSize = static_cast<std::size_t>(blockSize_);
    // Our stream fills every read until the end of the file, so reading many blocks at once
    // gives exactly the blocks that one read per block would give. A small basis gets a small buffer.
    const std::int64_t blocksToRead = std::min<std::int64_t>(readSize / blockSize, length / blockSize + 1);
    // A whole number of blocks, so only the last block of the file can be short. With 2048-byte
    // blocks, a 5000-byte basis gets 3 blocks of buffer (6144 bytes) and yields blocks of 2048,
    // 2048 and 904.
    buffer_.resize(static_cast<std::size_t>(blocksToRead) * blockSize);
    // Tested once here to spare the loop a virtual call per block.
    const bool silent = dynamic_cast<SilentProgress*>(progress_.get()) != nullptr;
    std::int64_t start = 0;
    // An empty basis ends the loop at once, giving a signature without blocks.
    while (std::size_t got = basis.Read(buffer_.data(), buffer_.size())) {
        std::span<const std::uint8_t> bytes(buffer_.data(), got);
        for (std::size_t offset = 0; offset < got; offset += blockSize) {
            auto n = static_cast<std::int32_t>(std::min(blockSize, got - offset));
            BlockSignature block;
            block.Start = start;
            block.Length = static_cast<std::int16_t>(n);
            block.Hash = hashAlgorithm_->ComputeHash(bytes, static_cast<std::int64_t>(offset), n);
            block.RollingChecksum = rollingSum_->Calculate(bytes, static_cast<std::int32_t>(offset), n);
            sink.WriteChunk(block);
            start += n;
            if (!silent) progress_->ReportProgress(buildingOperation, start, length);
        }
        // A partly filled buffer means the end of the file. A basis that fills it exactly takes
        // one more read, which returns 0.
        if (got < buffer_.size()) break;
    }
}

}  // namespace launchercore
