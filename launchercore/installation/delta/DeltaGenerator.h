#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "launchercore/installation/delta/BlockSignature.h"
#include "launchercore/installation/delta/IProgressSink.h"

namespace launchercore {

class FileStream;
class IDeltaSink;
class IStrongHash;
class ISignatureSource;

// Orders blocks by rolling checksum, smallest first.
struct BlockChecksumComparer {
    bool operator()(const BlockSignature& a, const BlockSignature& b) const {
        return a.RollingChecksum < b.RollingChecksum;
    }
};

// From a rolling checksum to the index of the first block (in sorted order) that has it.
// Most checksums met while scanning belong to no block, so a bit filter of four bytes per block
// (small enough to stay in the processor's near caches) answers most lookups before the table
// is touched; the table uses open addressing and is kept at most half full.
class BlockMap {
public:
    explicit BlockMap(std::size_t expectedCount = 0);
    // Keeps an existing entry: the first index added for a checksum wins.
    void Add(std::uint32_t checksum, std::int32_t index);
    // The index, or -1.
    std::int32_t Find(std::uint32_t checksum) const {
        const std::uint64_t mixed = Mix(checksum);
        const std::uint64_t bit = mixed >> filterShift_;
        if ((filter_[bit >> 6] & (std::uint64_t{1} << (bit & 63))) == 0) return -1;
        for (std::uint64_t slot = mixed >> tableShift_;; slot = (slot + 1) & mask_) {
            const Entry& e = entries_[slot];
            if (e.Index < 0 || e.Checksum == checksum) return e.Index;
        }
    }
    std::size_t Count() const { return count_; }

private:
    struct Entry {
        std::uint32_t Checksum = 0;
        std::int32_t Index = -1;
    };
    static std::uint64_t Mix(std::uint32_t checksum) { return checksum * 0x9E3779B97F4A7C15ull; }

    std::vector<Entry> entries_;
    std::vector<std::uint64_t> filter_;
    std::uint32_t tableShift_ = 0;
    std::uint32_t filterShift_ = 0;
    std::uint64_t mask_ = 0;
    std::size_t count_ = 0;
};

// Turns a new file and the signature of its basis into copy and data commands.
class DeltaGenerator {
public:
    struct BlockMapResult {
        BlockMap Map;
        std::int32_t LongestLength = 0;
        std::int32_t ShortestLength = 0;
        // The blocks' strong hashes in the same order, each HashLength() bytes.
        std::vector<std::uint8_t> StrongHashes;
    };

    DeltaGenerator();

    const std::shared_ptr<IProgressSink>& Progress() const { return progress_; }
    void SetProgress(std::shared_ptr<IProgressSink> progress) { progress_ = std::move(progress); }

    // newFile must be at position 0. Writes the complete delta and finishes the sink; on
    // failure the sink keeps what was written and is not finished. A signature with a block
    // shorter than one byte is a CorruptDeltaFileError. A caller that already knows the new
    // file's hash (of the signature's algorithm) passes it, and the file is not read for it.
    void BuildDelta(FileStream& newFile, ISignatureSource& signatureSource, IDeltaSink& sink,
                    const std::vector<std::uint8_t>* newHash = nullptr);
    static std::vector<BlockSignature>& SortByChecksum(std::vector<BlockSignature>& blocks);
    // For blocks sorted by checksum; the shortest length is INT32_MAX when there are none.
    BlockMapResult CreateBlockMap(const std::vector<BlockSignature>& sortedBlocks);

private:
    static std::vector<std::uint8_t> HashFromStart(IStrongHash& hash, FileStream& newFile);

    std::shared_ptr<IProgressSink> progress_;
};

}  // namespace launchercore
