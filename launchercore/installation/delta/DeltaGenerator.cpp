#include "launchercore/installation/delta/DeltaGenerator.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/FileSignature.h"
#include "launchercore/installation/delta/FileStream.h"
#include "launchercore/installation/delta/IDeltaSink.h"
#include "launchercore/installation/delta/RollingAdlerChecksum.h"
#include "platform/Processors.h"

namespace launchercore {

namespace {

const std::string buildingOperation = "Building delta";
const std::string mapOperation = "Building block map";
constexpr std::int64_t scanBufferSize = 4 * 1024 * 1024;
// Positions per piece of a scan that is split across threads.
constexpr std::int64_t pieceLength = 1024 * 1024;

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
            if (last.Copies > 0 && last.Length == range.Length &&
                last.Start + last.Copies * last.Length == range.Start) {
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
            for (std::int64_t k = 0; k < run.Copies; ++k)
                sink.WriteCopyCommand({run.Start + k * run.Length, run.Length});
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
        : hash_(std::move(hash)),
          file_(std::move(file)),
          thread_([this](std::stop_token stop) { Run(stop); }) {}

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

// A digest of the same algorithm for another thread, or null when the library does not know it.
std::shared_ptr<IStrongHash> SecondDigest(const IStrongHash& hash) {
    try {
        return DeltaHashes::ByName(hash.Name());
    } catch (const UnsupportedAlgorithmError&) {
        return nullptr;
    }
}

// Threads that scan pieces of the new file: one per processor this process may use, at most eight.
unsigned ScanWorkers() {
    return static_cast<unsigned>(std::clamp(platform::AllowedProcessorCount(), 1, 8));
}

// A stretch of consecutive scan positions that all use one window length.
struct Piece {
    std::int64_t First;
    std::int64_t Count;
    std::int32_t Window;
};

// A block confirmed at a position of the new file.
struct Match {
    std::int64_t Position;
    std::int32_t Block;
};

// The positions the scan looks at, in the order it looks at them. The new file is taken in 4 MiB
// buffers, each beginning maxLen - 1 bytes before the previous one ended; a buffer's positions
// use the longest window while it fits and the shortest one for its last positions, which come
// again with the longest window at the start of the next buffer. The buffers are cut into pieces
// that can be scanned apart.
std::vector<Piece> ScanPieces(std::int64_t size, std::int32_t maxLen, std::int32_t minLen) {
    std::vector<Piece> pieces;
    auto add = [&](std::int64_t first, std::int64_t count, std::int32_t window) {
        for (std::int64_t at = 0; at < count; at += pieceLength)
            pieces.push_back({first + at, std::min(pieceLength, count - at), window});
    };
    // A file shorter than the buffer is read whole, and its read ends the scan.
    const std::int64_t bufferSize = std::min<std::int64_t>(scanBufferSize, size + 1);
    for (std::int64_t start = 0;;) {
        const std::int64_t n = std::min(bufferSize, size - start);
        const std::int64_t end = n - minLen + 1;
        const std::int64_t longEnd = n - maxLen + 1;
        if (longEnd > 0) add(start, longEnd, maxLen);
        const std::int64_t shortFrom = std::max<std::int64_t>(0, longEnd);
        if (end > shortFrom) add(start + shortFrom, end - shortFrom, minLen);
        if (n < bufferSize) return pieces;
        start += n - maxLen + 1;
    }
}

// The blocks in checksum order and their lookup.
struct BlockTable {
    const std::vector<BlockSignature>& Blocks;
    const DeltaGenerator::BlockMapResult& Map;
    std::size_t HashLength;
};

// Scans positions [from, to) with one window length, each position not inside the previous
// match: a match is the first block, in checksum order, with the window's checksum and strong
// hash. bytes[0] is the byte at position base.
template <typename Roll>
void ScanGreedily(const std::uint8_t* bytes, std::int64_t base, std::int64_t from, std::int64_t to,
                  std::int32_t window, Roll roll, const BlockTable& table, IStrongHash& hash,
                  std::vector<Match>& matches) {
    const std::vector<BlockSignature>& blocks = table.Blocks;
    bool fresh = true;  // the checksum must be computed over the whole window
    for (std::int64_t pos = from; pos < to; ++pos) {
        const std::uint8_t* at = bytes + (pos - base);
        if (fresh) {
            roll.Start(at, window);
            fresh = false;
        } else {
            roll.Roll(at[-1], at[window - 1]);
        }
        const std::uint32_t checksum = roll.Value();
        std::int32_t j = table.Map.Map.Find(checksum);
        if (j < 0) continue;
        const std::vector<std::uint8_t> windowHash =
            hash.ComputeHash({at, static_cast<std::size_t>(window)}, 0, window);
        if (windowHash.size() != table.HashLength) continue;
        for (; static_cast<std::size_t>(j) < blocks.size() && blocks[j].RollingChecksum == checksum; ++j) {
            if (std::memcmp(windowHash.data(), table.Map.StrongHashes.data() + j * table.HashLength,
                            table.HashLength) != 0)
                continue;
            matches.push_back({pos, j});
            // The positions inside the match are not looked at; the checksum after it is computed
            // afresh rather than rolled through.
            pos += window - 1;
            fresh = true;
            break;
        }
    }
}

// One piece's bytes and the matches of its scan.
struct ScannedPiece {
    std::vector<std::uint8_t> Bytes;
    std::vector<Match> Matches;
    std::int64_t Index = -1;  // the piece these are of
};

// Reads a piece's bytes (its positions and the window after the last) and scans it from `from`.
template <typename Roll>
void ScanPiece(const Piece& piece, std::int64_t from, FileStream& file, Roll roll, const BlockTable& table,
               IStrongHash& hash, ScannedPiece& out) {
    const auto need = static_cast<std::size_t>(piece.Count + piece.Window - 1);
    if (out.Bytes.size() < need) out.Bytes.resize(need);
    file.Seek(piece.First);
    if (file.Read(out.Bytes.data(), need) != need)
        throw IoError("the file became shorter while its delta was built: " + file.Name());
    out.Matches.clear();
    ScanGreedily(out.Bytes.data(), piece.First, from, piece.First + piece.Count, piece.Window, roll, table,
                 hash, out.Matches);
}

// Scans pieces on worker threads, each as if no match came before it, and hands them to the
// caller in order; at most a few pieces are held at a time, so memory does not grow with the file.
template <typename Roll>
class PieceScanner {
public:
    PieceScanner(const std::vector<Piece>& pieces, FileStream& newFile, Roll roll, const BlockTable& table,
                 const std::string& hashName, unsigned workers)
        : pieces_(pieces), roll_(roll), table_(table), slots_(2 * workers) {
        std::vector<std::pair<FileStream, std::shared_ptr<IStrongHash>>> tools;
        for (unsigned w = 0; w < workers; ++w)
            tools.emplace_back(newFile.Duplicate(), DeltaHashes::ByName(hashName));
        try {
            for (auto& [file, hash] : tools)
                threads_.emplace_back(
                    [this, file = std::move(file), hash = std::move(hash)]() mutable { Work(file, *hash); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~PieceScanner() { Stop(); }

    // Waits for piece k, which stays valid until Release(k).
    const ScannedPiece& Wait(std::int64_t k) {
        std::unique_lock lock(mutex_);
        ScannedPiece& slot = slots_[static_cast<std::size_t>(k) % slots_.size()];
        changed_.wait(lock, [&] { return slot.Index == k || error_; });
        if (error_) std::rethrow_exception(error_);
        return slot;
    }
    void Release(std::int64_t k) {
        {
            std::lock_guard lock(mutex_);
            released_ = k + 1;
        }
        changed_.notify_all();
    }

private:
    void Work(FileStream& file, IStrongHash& hash) {
        try {
            for (;;) {
                std::int64_t k = 0;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock,
                                  [&] { return stop_ || next_ >= Count() || next_ < released_ + Slots(); });
                    if (stop_ || next_ >= Count()) return;
                    k = next_++;
                }
                // The slot's previous piece was released before k could be taken.
                ScannedPiece& slot = slots_[static_cast<std::size_t>(k) % slots_.size()];
                const Piece& piece = pieces_[static_cast<std::size_t>(k)];
                ScanPiece(piece, piece.First, file, roll_, table_, hash, slot);
                {
                    std::lock_guard lock(mutex_);
                    slot.Index = k;
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                stop_ = true;
            }
            changed_.notify_all();
        }
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        threads_.clear();  // joins
    }
    std::int64_t Count() const { return static_cast<std::int64_t>(pieces_.size()); }
    std::int64_t Slots() const { return static_cast<std::int64_t>(slots_.size()); }

    const std::vector<Piece>& pieces_;
    Roll roll_;
    const BlockTable& table_;
    std::vector<ScannedPiece> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;      // the next piece a worker takes
    std::int64_t released_ = 0;  // pieces the caller is done with
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<std::jthread> threads_;  // last: started once everything they use exists
};

// The scan: at each position in order, unless it lies inside the previous match, the first
// block with the window's checksum and strong hash is copied, and the bytes since the previous
// match go as data. With workers, the pieces are scanned ahead, each as if it started the file;
// once this scan looks at a position that the piece's own scan looked at too, both make the same
// choices from there on, so only the positions this scan needs inside a match of the piece's own
// (after a match that ran into the piece, or in runs of a repeated block) are scanned again here.
// Answers where the last match ends.
template <typename Roll>
std::int64_t Scan(FileStream& newFile, const BlockTable& table, Roll roll, IStrongHash& hash,
                  IDeltaSink& sink, IProgressSink* progress, unsigned workers) {
    const std::int64_t size = newFile.Length();
    const std::vector<Piece> pieces = ScanPieces(size, table.Map.LongestLength, table.Map.ShortestLength);
    std::int64_t lastMatch = 0;
    auto take = [&](const Match& match, std::int32_t window) {
        if (match.Position > lastMatch) sink.WriteDataCommand(newFile, lastMatch, match.Position - lastMatch);
        const BlockSignature& block = table.Blocks[static_cast<std::size_t>(match.Block)];
        sink.WriteCopyCommand({block.Start, block.Length});
        lastMatch = match.Position + window;
    };
    std::vector<Match> rescanned;
    auto merge = [&](const Piece& piece, const ScannedPiece& scanned) {
        const std::vector<Match>& own = scanned.Matches;
        const std::int64_t end = piece.First + piece.Count;
        auto byPosition = [](const Match& m, std::int64_t pos) { return m.Position < pos; };
        std::int64_t pos = std::max(piece.First, lastMatch);
        auto next = std::lower_bound(own.begin(), own.end(), pos, byPosition);
        while (pos < end) {
            if (next == own.begin() || std::prev(next)->Position + piece.Window <= pos) {
                for (; next != own.end(); ++next) take(*next, piece.Window);
                return;
            }
            const std::int64_t until = std::min(std::prev(next)->Position + piece.Window, end);
            rescanned.clear();
            ScanGreedily(scanned.Bytes.data(), piece.First, pos, until, piece.Window, roll, table, hash,
                         rescanned);
            for (const Match& match : rescanned) take(match, piece.Window);
            pos = std::max(until, lastMatch);
            next = std::lower_bound(next, own.end(), pos, byPosition);
        }
    };
    auto report = [&](const Piece& piece) {
        if (progress != nullptr)
            for (std::int64_t pos = piece.First; pos < piece.First + piece.Count; ++pos)
                progress->ReportProgress(buildingOperation, pos, size);
    };

    if (workers == 0 || pieces.size() < 2) {
        ScannedPiece scanned;
        for (const Piece& piece : pieces) {
            report(piece);
            ScanPiece(piece, std::max(piece.First, lastMatch), newFile, roll, table, hash, scanned);
            for (const Match& match : scanned.Matches) take(match, piece.Window);
        }
        return lastMatch;
    }
    PieceScanner<Roll> scanner(pieces, newFile, roll, table, hash.Name(),
                               static_cast<unsigned>(std::min<std::size_t>(workers, pieces.size())));
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        report(pieces[k]);
        merge(pieces[k], scanner.Wait(static_cast<std::int64_t>(k)));
        scanner.Release(static_cast<std::int64_t>(k));
    }
    return lastMatch;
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

DeltaGenerator::BlockMapResult DeltaGenerator::CreateBlockMap(
    const std::vector<BlockSignature>& sortedBlocks) {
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
        if (blocks[i].Hash.size() != hashLength)
            throw CorruptDeltaFileError("the signature has a block hash of the wrong length");
        std::memcpy(map.StrongHashes.data() + i * hashLength, blocks[i].Hash.data(), hashLength);
    }

    const std::int64_t size = newFile.Length();
    progress_->ReportProgress(buildingOperation, 0, size);
    IProgressSink* progress =
        dynamic_cast<SilentProgress*>(progress_.get()) != nullptr ? nullptr : progress_.get();
    const BlockTable table{blocks, map, hashLength};
    std::int64_t lastMatch = 0;
    if (!blocks.empty()) {
        // Pieces are scanned on other threads with digests of their own: only for the library's
        // own algorithms, whose digests can be made again by name.
        if (dynamic_cast<const RollingAdlerChecksum*>(signature.RollingSum.get()) != nullptr &&
            SecondDigest(hash))
            lastMatch = Scan(newFile, table, AdlerRoll{}, hash, *scanSink, progress, ScanWorkers());
        else
            lastMatch = Scan(newFile, table, AnyRoll(*signature.RollingSum), hash, *scanSink, progress, 0);
    }
    if (background) {
        sink.WriteMetadata(hash, background->Result());
        record.Replay(newFile, sink);
    }
    if (lastMatch != size) sink.WriteDataCommand(newFile, lastMatch, size - lastMatch);
    sink.Finish();
}

}  // namespace launchercore
