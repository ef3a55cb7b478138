/*
 * Compares a new file with the block signature of its basis and writes the difference as copy and
 * data commands. BuildDelta hashes the new file, sorts the blocks by rolling checksum, indexes
 * them in a BlockMap and lets Scan slide a window over the file. A checksum hit is confirmed with
 * the strong hash before a copy is written; the bytes between matches go out as data. The scan
 * buffer is a member, so one generator can run one build at a time.
 */
#include "launchercore/installation/DeltaGenerator.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "launchercore/installation/DeltaErrors.h"
#include "launchercore/installation/FileSignature.h"
#include "launchercore/installation/FileStream.h"
#include "launchercore/installation/IDeltaSink.h"
#include "launchercore/installation/RollingAdlerChecksum.h"

namespace launchercore {

namespace {

const std::string buildingOperation = "Building delta";
const std::string mapOperation = "Building block map";
constexpr std::size_t scanBufferSize = 4 * 1024 * 1024;

// The rolling checksum through its interface, for any other implementation.
struct AnyRoll {
    // Held by reference: the signature that owns the checksum must outlive the scan.
    const IRollingSum& sum;
    std::uint32_t Calculate(const std::uint8_t* bytes, std::int32_t count) const {
        return sum.Calculate({bytes, static_cast<std::size_t>(count)}, 0, count);
    }
    std::uint32_t Rotate(std::uint32_t checksum, std::uint8_t out, std::uint8_t in, std::int32_t n) const {
        return sum.Rotate(checksum, out, in, n);
    }
};

// The built-in checksum, inlined into the scanning loop.
struct AdlerRoll {
    std::uint32_t Calculate(const std::uint8_t* bytes, std::int32_t count) const {
        return RollingAdlerChecksum::CalculateFast(bytes, static_cast<std::size_t>(count));
    }
    std::uint32_t Rotate(std::uint32_t checksum, std::uint8_t out, std::uint8_t in, std::int32_t n) const {
        return RollingAdlerChecksum::RotateFast(checksum, out, in, n);
    }
};

}  // namespace

// For 5 expected blocks: 5 * 4 = 20, rounded up to 32 slots, so the mask is 31 and the shift 32 -
// 5 = 27, which leaves the top five bits of the product as the slot. The table does not grow, so
// adding far more entries than expected would fill it and the probing would not end.
BlockMap::BlockMap(std::size_t expectedCount) {
    std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, expectedCount * 4));
    entries_.resize(capacity);
    mask_ = static_cast<std::uint32_t>(capacity - 1);
    shift_ = static_cast<std::uint32_t>(32 - std::countr_zero(capacity));
}

void BlockMap::Add(std::uint32_t checksum, std::int32_t index) {
    // Starts at the slot of the multiplied checksum and steps on, wrapping at the end, until it
    // meets the same checksum or an empty slot. Find must use the same sequence.
    for (std::uint32_t slot = checksum * 0x9E3779B1u >> shift_;; slot = (slot + 1) & mask_) {
        Entry& e = entries_[slot];
        if (e.Index >= 0 && e.Checksum == checksum) return;
        if (e.Index < 0) {
            e = {checksum, index};
            ++count_;
            return;
        }
    }
}

DeltaGenerator::DeltaGenerator() : progress_(std::make_shared<SilentProgress>()) {}

std::vector<BlockSignature>& DeltaGenerator::SortByChecksum(std::vector<BlockSignature>& blocks) {
    // Blocks with equal checksums end up side by side but in no fixed order among themselves, so
    // which of two identical blocks a copy refers to is not tied to file order.
    std::sort(blocks.begin(), blocks.end(), BlockChecksumComparer{});
    return blocks;
}

DeltaGenerator::BlockMapResult DeltaGenerator::CreateBlockMap(const std::vector<BlockSignature>& sortedBlocks) {
    const auto count = static_cast<std::int64_t>(sortedBlocks.size());
    progress_->ReportProgress(mapOperation, 0, count);
    BlockMapResult result{BlockMap(sortedBlocks.size()), 0, std::numeric_limits<std::int32_t>::max()};
    for (std::size_t i = 0; i < sortedBlocks.size(); ++i) {
        const BlockSignature& block = sortedBlocks[i];
        result.LongestLength = std::max<std::int32_t>(result.LongestLength, block.Length);
        result.ShortestLength = std::min<std::int32_t>(result.ShortestLength, block.Length);
        // The map stores a position in the sorted list. Since the first one added wins, it leads
        // to the start of a run of equal checksums, which Scan then walks.
        result.Map.Add(block.RollingChecksum, static_cast<std::int32_t>(i));
        progress_->ReportProgress(mapOperation, static_cast<std::int64_t>(i), count);
    }
    return result;
}

void DeltaGenerator::BuildDelta(FileStream& newFile, ISignatureSource& signatureSource, IDeltaSink& sink) {
    FileSignature signature = signatureSource.ReadSignature();
    IStrongHash& hash = *signature.HashAlgorithm;
    std::vector<BlockSignature>& blocks = signature.Blocks;
    // Lengths come from a file; a block below one byte would make the window meaningless.
    for (const BlockSignature& block : blocks)
        if (block.Length < 1) throw CorruptDeltaFileError("the signature has a block of invalid length");

    std::vector<std::uint8_t> newHash = hash.ComputeHash(newFile);
    // Hashing has read through the stream, and Scan starts from the current position.
    newFile.Seek(0);
    sink.WriteMetadata(hash, newHash);
    // Must come before the block map, which stores indexes into the sorted order.
    SortByChecksum(blocks);
    BlockMapResult map = CreateBlockMap(blocks);

    const std::int64_t size = newFile.Length();
    progress_->ReportProgress(buildingOperation, 0, size);
    std::int64_t lastMatch = 0;
    // Without blocks there is no window length to scan with; lastMatch stays 0 and the whole file
    // becomes one data command.
    if (!blocks.empty()) {
        // The type is tested once here, so the loop over the bytes runs without virtual calls for
        // the built-in checksum.
        if (const auto* adler = dynamic_cast<const RollingAdlerChecksum*>(signature.RollingSum.get()); adler)
            lastMatch = Scan(newFile, blocks, map, AdlerRoll{}, hash, sink);
        else
            lastMatch = Scan(newFile, blocks, map, AnyRoll{*signature.RollingSum}, hash, sink);
    }
    // The tail after the last match: with 5000 bytes and a match ending at 4096, the last 904
    // bytes go out as data. An empty file writes no data command.
    if (lastMatch != size) sink.WriteDataCommand(newFile, lastMatch, size - lastMatch);
    sink.Finish();
}

template <typename Roll>
std::int64_t DeltaGenerator::Scan(FileStream& newFile, const std::vector<BlockSignature>& blocks,
                                  const BlockMapResult& map, const Roll& roll, IStrongHash& hash, IDeltaSink& sink) {
    const std::int32_t maxLen = map.LongestLength;
    const std::int32_t minLen = map.ShortestLength;
    const std::int64_t size = newFile.Length();
    // Looked up once, because progress is otherwise reported for single byte positions.
    const bool silent = dynamic_cast<SilentProgress*>(progress_.get()) != nullptr;
    buffer_.resize(scanBufferSize);
    const std::uint8_t* buf = buffer_.data();
    std::int64_t lastMatch = 0;

    for (;;) {
        const std::int64_t start = newFile.Position();
        const auto n = static_cast<std::int64_t>(newFile.Read(buffer_.data(), buffer_.size()));
        // One past the last position where the shortest window still fits: with 10 bytes read and
        // a shortest block of 3, end is 8 and the last window covers bytes 7 to 9. A read shorter
        // than that block skips the loop.
        const std::int64_t end = n - minLen + 1;
        std::int32_t window = maxLen;
        bool shortWindow = false;
        bool fresh = true;  // the checksum must be computed over the whole window
        std::uint32_t checksum = 0;
        for (std::int64_t i = 0; i < end; ++i) {
            // The last maxLen - 1 positions of a buffer use the shortest window. Rolling gives
            // exactly the checksum that computing the window afresh would give.
            if (!shortWindow && n - i < maxLen) {
                shortWindow = true;
                window = minLen;
                fresh = true;
            }
            if (fresh) {
                checksum = roll.Calculate(buf + i, window);
                fresh = false;
            } else {
                // Drops the byte just before the window and takes in its new last byte, so it is
                // right only when the previous step held the checksum for i - 1 at the same window
                // length.
                checksum = roll.Rotate(checksum, buf[i - 1], buf[i + window - 1], window);
            }
            const std::int64_t pos = start + i;
            if (!silent) progress_->ReportProgress(buildingOperation, pos, size);
            // Buffers overlap, so a match found in the previous one may already cover these
            // positions.
            if (pos < lastMatch) continue;
            std::int32_t j = map.Map.Find(checksum);
            if (j < 0) continue;

            std::vector<std::uint8_t> windowHash;  // computed once for all candidates
            bool hashed = false;
            // The weak checksum can collide, so the candidates sharing it are compared by strong
            // hash until one fits or the run ends.
            for (; static_cast<std::size_t>(j) < blocks.size() && blocks[j].RollingChecksum == checksum; ++j) {
                if (!hashed) {
                    windowHash = hash.ComputeHash({buf, static_cast<std::size_t>(n)}, i, window);
                    hashed = true;
                }
                if (windowHash != blocks[j].Hash) continue;
                // With the last match ending at 2048 and this one starting at 3000, the 952 bytes
                // between go out first, keeping the commands in file order.
                if (pos > lastMatch) sink.WriteDataCommand(newFile, lastMatch, pos - lastMatch);
                sink.WriteCopyCommand({blocks[j].Start, blocks[j].Length});
                lastMatch = pos + window;
                // The positions inside the match are not looked up: jump to its end and
                // compute the checksum there afresh instead of rolling through.
                const std::int64_t next = std::min(i + window, end);
                if (!silent)
                    for (std::int64_t k = i + 1; k < next; ++k)
                        progress_->ReportProgress(buildingOperation, start + k, size);
                // The loop's own increment completes the jump: a match at 100 with a window of
                // 2048 sets i to 2147, and the next round starts at 2148.
                i = next - 1;
                fresh = true;
                break;
            }
        }
        // A buffer that was not filled is taken as the end of the file. The seek below is absolute
        // because the sink was handed the stream and may have moved it.
        if (n < static_cast<std::int64_t>(buffer_.size())) break;
        // The next buffer starts maxLen - 1 bytes early, so a window across the edge is seen whole.
        newFile.Seek(start + n - maxLen + 1);
    }
    return lastMatch;
}

}  // namespace launchercore
