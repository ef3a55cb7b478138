#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "launchercore/installation/BlockSignature.h"
#include "launchercore/installation/IProgressSink.h"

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
// Open addressing over a table kept at most a quarter full, so that most lookups of a
// checksum that no block has end at the first, empty slot.
class BlockMap {
public:
    explicit BlockMap(std::size_t expectedCount = 0);
    // Keeps an existing entry: the first index added for a checksum wins.
    void Add(std::uint32_t checksum, std::int32_t index);
    // The index, or -1.
    std::int32_t Find(std::uint32_t checksum) const {
        for (std::uint32_t slot = checksum * 0x9E3779B1u >> shift_;; slot = (slot + 1) & mask_) {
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
    std::vector<Entry> entries_;
    std::uint32_t shift_ = 0;
    std::uint32_t mask_ = 0;
    std::size_t count_ = 0;
};

// Turns a new file and the signature of its basis into copy and data commands.
class DeltaGenerator {
public:
    struct BlockMapResult {
        BlockMap Map;
        std::int32_t LongestLength = 0;
        std::int32_t ShortestLength = 0;
    };

    DeltaGenerator();

    const std::shared_ptr<IProgressSink>& Progress() const { return progress_; }
    void SetProgress(std::shared_ptr<IProgressSink> progress) { progress_ = std::move(progress); }

    // newFile must be at position 0. Writes the complete delta and finishes the sink; on
    // failure the sink keeps what was written and is not finished. A signature with a block
    // shorter than one byte is a CorruptDeltaFileError.
    void BuildDelta(FileStream& newFile, ISignatureSource& signatureSource, IDeltaSink& sink);
    static std::vector<BlockSignature>& SortByChecksum(std::vector<BlockSignature>& blocks);
    // For blocks sorted by checksum; the shortest length is INT32_MAX when there are none.
    BlockMapResult CreateBlockMap(const std::vector<BlockSignature>& sortedBlocks);

private:
    template <typename Roll>
    std::int64_t Scan(FileStream& newFile, const std::vector<BlockSignature>& blocks, const BlockMapResult& map,
                      const Roll& roll, IStrongHash& hash, IDeltaSink& sink);

    std::shared_ptr<IProgressSink> progress_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace launchercore
