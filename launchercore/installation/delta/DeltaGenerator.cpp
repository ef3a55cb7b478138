#include "launchercore/installation/delta/DeltaGenerator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/FileSignature.h"
#include "launchercore/installation/delta/FileStream.h"
#include "launchercore/installation/delta/IDeltaSink.h"
#include "launchercore/installation/delta/RollingAdlerChecksum.h"

namespace launchercore {

namespace {

const std::string buildingOperation = "Building delta";
const std::string mapOperation = "Building block map";
constexpr std::size_t scanBufferSize = 4 * 1024 * 1024;

// The rolling checksum of the current window, through its interface for any implementation.
class AnyRoll {
public:
    explicit AnyRoll(const IRollingSum& sum) : sum_(sum) {}
    void Start(const std::uint8_t* bytes, std::int32_t window) {
        window_ = window;
        checksum_ = sum_.Calculate({bytes, static_cast<std::size_t>(window)}, 0, window);
    }
    void Roll(std::uint8_t out, std::uint8_t in) { checksum_ = sum_.Rotate(checksum_, out, in, window_); }
    std::uint32_t Value() const { return checksum_; }

private:
    const IRollingSum& sum_;
    std::int32_t window_ = 0;
    std::uint32_t checksum_ = 0;
};

// The built-in checksum, inlined into the scanning loop. Its two sums are kept apart in 32 bits
// (equal to the 16-bit sums modulo 2^16), which shortens the chain of dependent steps per byte.
class AdlerRoll {
public:
    void Start(const std::uint8_t* bytes, std::int32_t window) {
        std::uint32_t checksum = RollingAdlerChecksum::CalculateFast(bytes, static_cast<std::size_t>(window));
        a_ = checksum & 0xFFFF;
        b_ = checksum >> 16;
        window_ = static_cast<std::uint32_t>(window);
    }
    void Roll(std::uint8_t out, std::uint8_t in) {
        a_ += std::uint32_t{in} - out;
        b_ += a_ - (window_ * out + 1);
    }
    std::uint32_t Value() const { return (b_ << 16) | (a_ & 0xFFFF); }

private:
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
    std::uint32_t window_ = 0;
};

// The commands of a scan, kept until the new file's hash is known: the hash goes first in a
// delta. Copies of consecutive basis blocks of one length are kept as one run, so the record
// stays small however long the file is; Replay hands the sink the very same calls.
class CommandRecord final : public IDeltaSink {
public:
    void WriteMetadata(IStrongHash&, const std::vector<std::uint8_t>&) override {}
    void WriteCopyCommand(ByteRange range) override {
        if (!runs_.empty()) {
            Run& last = runs_.back();
            if (last.Copies > 0 && last.Length == range.Length && last.Start + last.Copies * last.Length == range.Start) {
                ++last.Copies;
                return;
            }
        }
        runs_.push_back({range.Start, range.Length, 1});
    }
    void WriteDataCommand(FileStream&, std::int64_t offset, std::int64_t length) override {
        runs_.push_back({offset, length, 0});
    }
    void Finish() override {}

    void Replay(FileStream& newFile, IDeltaSink& sink) const {
        for (const Run& run : runs_) {
            if (run.Copies == 0) sink.WriteDataCommand(newFile, run.Start, run.Length);
            for (std::int64_t k = 0; k < run.Copies; ++k) sink.WriteCopyCommand({run.Start + k * run.Length, run.Length});
        }
    }

private:
    struct Run {
        std::int64_t Start;
        std::int64_t Length;
        std::int64_t Copies;  // 0: a data command of Length bytes of the new file at Start
    };
    std::vector<Run> runs_;
};

// The new file's hash, computed on a thread of its own (with its own descriptor and digest)
// while the scan reads the same file. Dropped unfinished, it stops at the next chunk.
class BackgroundHash {
public:
    BackgroundHash(std::shared_ptr<IStrongHash> hash, FileStream file)
        : hash_(std::move(hash)), file_(std::move(file)), thread_([this](std::stop_token stop) { Run(stop); }) {}

    std::vector<std::uint8_t> Result() {
        thread_.join();
        if (error_) std::rethrow_exception(error_);
        return result_;
    }

private:
    void Run(const std::stop_token& stop) {
        try {
            std::vector<std::uint8_t> chunk(256 * 1024);
            file_.Seek(0);
            hash_->Begin();
            while (!stop.stop_requested()) {
                const std::size_t n = file_.Read(chunk.data(), chunk.size());
                if (n == 0) {
                    result_ = hash_->End();
                    return;
                }
                hash_->Append({chunk.data(), n});
            }
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    std::shared_ptr<IStrongHash> hash_;
    FileStream file_;
    std::vector<std::uint8_t> result_;
    std::exception_ptr error_;
    std::jthread thread_;  // last: starts once everything it uses exists
};

// For each block (in checksum order), the index of the block that starts where it ends, or -1.
std::vector<std::int32_t> FollowingBlocks(const std::vector<BlockSignature>& blocks) {
    std::vector<std::int32_t> byStart(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) byStart[i] = static_cast<std::int32_t>(i);
    std::sort(byStart.begin(), byStart.end(), [&](std::int32_t a, std::int32_t b) {
        return blocks[a].Start != blocks[b].Start ? blocks[a].Start < blocks[b].Start : a < b;
    });
    std::vector<std::int32_t> following(blocks.size(), -1);
    for (std::size_t k = 0; k + 1 < byStart.size(); ++k) {
        const BlockSignature& block = blocks[byStart[k]];
        if (block.Start + block.Length == blocks[byStart[k + 1]].Start) following[byStart[k]] = byStart[k + 1];
    }
    return following;
}

// A digest of the same algorithm for another thread, or null when the library does not know it.
std::shared_ptr<IStrongHash> SecondDigest(const IStrongHash& hash) {
    try {
        return DeltaHashes::ByName(hash.Name());
    } catch (const UnsupportedAlgorithmError&) {
        return nullptr;
    }
}

}  // namespace

BlockMap::BlockMap(std::size_t expectedCount) {
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(64, expectedCount * 2));
    const int tableBits = std::countr_zero(capacity);
    entries_.resize(capacity);
    filter_.resize(capacity * 16 / 64);  // 32 bits per expected block
    mask_ = capacity - 1;
    tableShift_ = static_cast<std::uint32_t>(64 - tableBits);
    filterShift_ = static_cast<std::uint32_t>(64 - (tableBits + 4));
}

void BlockMap::Add(std::uint32_t checksum, std::int32_t index) {
    const std::uint64_t mixed = Mix(checksum);
    const std::uint64_t bit = mixed >> filterShift_;
    filter_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    for (std::uint64_t slot = mixed >> tableShift_;; slot = (slot + 1) & mask_) {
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
        result.Map.Add(block.RollingChecksum, static_cast<std::int32_t>(i));
        progress_->ReportProgress(mapOperation, static_cast<std::int64_t>(i), count);
    }
    return result;
}

std::vector<std::uint8_t> DeltaGenerator::HashFromStart(IStrongHash& hash, FileStream& newFile) {
    std::vector<std::uint8_t> result = hash.ComputeHash(newFile);
    newFile.Seek(0);
    return result;
}

void DeltaGenerator::BuildDelta(FileStream& newFile, ISignatureSource& signatureSource, IDeltaSink& sink,
                                const std::vector<std::uint8_t>* newHash) {
    FileSignature signature = signatureSource.ReadSignature();
    IStrongHash& hash = *signature.HashAlgorithm;
    std::vector<BlockSignature>& blocks = signature.Blocks;
    // Lengths come from a file; a block below one byte would make the window meaningless.
    for (const BlockSignature& block : blocks)
        if (block.Length < 1) throw CorruptDeltaFileError("the signature has a block of invalid length");

    if (newHash != nullptr && newHash->size() != static_cast<std::size_t>(hash.HashLength()))
        throw ArgumentError("the given hash of the new file is not a " + hash.Name() + " hash");
    // Without a known hash, the file is hashed on a second thread during the scan, whose
    // commands wait in a record until the hash can go first.
    std::optional<BackgroundHash> background;
    CommandRecord record;
    IDeltaSink* scanSink = &sink;
    if (newHash != nullptr) {
        sink.WriteMetadata(hash, *newHash);
    } else if (std::shared_ptr<IStrongHash> second = SecondDigest(hash)) {
        background.emplace(std::move(second), newFile.Duplicate());
        scanSink = &record;
    } else {
        sink.WriteMetadata(hash, HashFromStart(hash, newFile));
    }
    SortByChecksum(blocks);
    BlockMapResult map = CreateBlockMap(blocks);
    // The strong hashes side by side in checksum order: a candidate is confirmed without
    // following a pointer per block.
    const auto hashLength = static_cast<std::size_t>(hash.HashLength());
    map.StrongHashes.resize(blocks.size() * hashLength);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].Hash.size() != hashLength) throw CorruptDeltaFileError("the signature has a block hash of the wrong length");
        std::memcpy(map.StrongHashes.data() + i * hashLength, blocks[i].Hash.data(), hashLength);
    }
    map.Following = FollowingBlocks(blocks);

    const std::int64_t size = newFile.Length();
    progress_->ReportProgress(buildingOperation, 0, size);
    std::int64_t lastMatch = 0;
    if (!blocks.empty()) {
        if (dynamic_cast<const RollingAdlerChecksum*>(signature.RollingSum.get()) != nullptr)
            lastMatch = Scan(newFile, blocks, map, AdlerRoll{}, hash, *scanSink);
        else
            lastMatch = Scan(newFile, blocks, map, AnyRoll(*signature.RollingSum), hash, *scanSink);
    }
    if (background) {
        sink.WriteMetadata(hash, background->Result());
        record.Replay(newFile, sink);
    }
    if (lastMatch != size) sink.WriteDataCommand(newFile, lastMatch, size - lastMatch);
    sink.Finish();
}

template <typename Roll>
std::int64_t DeltaGenerator::Scan(FileStream& newFile, const std::vector<BlockSignature>& blocks,
                                  const BlockMapResult& map, Roll roll, IStrongHash& hash, IDeltaSink& sink) {
    const std::int32_t maxLen = map.LongestLength;
    const std::int32_t minLen = map.ShortestLength;
    const std::int64_t size = newFile.Length();
    const bool silent = dynamic_cast<SilentProgress*>(progress_.get()) != nullptr;
    const auto hashLength = static_cast<std::size_t>(hash.HashLength());
    // A file shorter than the buffer is read whole either way; one byte more than the file
    // keeps the read short, which is what ends the scan.
    buffer_.resize(static_cast<std::size_t>(std::min<std::int64_t>(scanBufferSize, size + 1)));
    const std::uint8_t* buf = buffer_.data();
    std::int64_t lastMatch = 0;
    std::int32_t following = -1;

    for (;;) {
        const std::int64_t start = newFile.Position();
        const auto n = static_cast<std::int64_t>(newFile.Read(buffer_.data(), buffer_.size()));
        const std::int64_t end = n - minLen + 1;
        std::int32_t window = maxLen;
        bool shortWindow = false;
        bool fresh = true;  // the checksum must be computed over the whole window
        for (std::int64_t i = 0; i < end; ++i) {
            // The last maxLen - 1 positions of a buffer use the shortest window. Rolling gives
            // exactly the checksum that computing the window afresh would give.
            if (!shortWindow && n - i < maxLen) {
                shortWindow = true;
                window = minLen;
                fresh = true;
            }
            if (fresh) {
                roll.Start(buf + i, window);
                fresh = false;
            } else {
                roll.Roll(buf[i - 1], buf[i + window - 1]);
            }
            const std::uint32_t checksum = roll.Value();
            const std::int64_t pos = start + i;
            if (!silent) progress_->ReportProgress(buildingOperation, pos, size);
            if (pos < lastMatch) continue;
            // Right after a match the basis block that follows it is the likely one: when it is
            // the first block with this checksum, it is what the map would answer.
            std::int32_t j = following >= 0 && blocks[following].RollingChecksum == checksum &&
                                     (following == 0 || blocks[following - 1].RollingChecksum != checksum)
                                 ? following
                                 : map.Map.Find(checksum);
            following = -1;
            if (j < 0) continue;

            std::vector<std::uint8_t> windowHash;  // computed once for all candidates
            bool hashed = false;
            for (; static_cast<std::size_t>(j) < blocks.size() && blocks[j].RollingChecksum == checksum; ++j) {
                if (!hashed) {
                    windowHash = hash.ComputeHash({buf, static_cast<std::size_t>(n)}, i, window);
                    hashed = true;
                }
                if (windowHash.size() != hashLength ||
                    std::memcmp(windowHash.data(), map.StrongHashes.data() + j * hashLength, hashLength) != 0)
                    continue;
                if (pos > lastMatch) sink.WriteDataCommand(newFile, lastMatch, pos - lastMatch);
                sink.WriteCopyCommand({blocks[j].Start, blocks[j].Length});
                lastMatch = pos + window;
                following = map.Following[j];
                // The positions inside the match are not looked up: jump to its end and
                // compute the checksum there afresh instead of rolling through.
                const std::int64_t next = std::min(i + window, end);
                if (!silent)
                    for (std::int64_t k = i + 1; k < next; ++k)
                        progress_->ReportProgress(buildingOperation, start + k, size);
                i = next - 1;
                fresh = true;
                break;
            }
        }
        if (n < static_cast<std::int64_t>(buffer_.size())) break;
        // The next buffer starts maxLen - 1 bytes early, so a window across the edge is seen whole.
        newFile.Seek(start + n - maxLen + 1);
    }
    return lastMatch;
}

}  // namespace launchercore
