#include "launchercore/installation/delta/DeltaPatcher.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/FileStream.h"
#include "launchercore/installation/delta/IDeltaSource.h"
#include "launchercore/installation/delta/IStrongHash.h"

namespace launchercore {

namespace {

// Small enough that each piece is still in the processor cache when it is written (and hashed):
// a larger one made copying through it the slowest step.
constexpr std::int64_t copyBufferSize = 256 * 1024;

// The output's hash. Up to a few MiB it is computed inline; beyond, on a thread of its own, so
// that hashing the rest overlaps with writing it. Pieces wait for that thread in a small ring of
// copies, so memory does not grow with the output.
class OutputHasher {
public:
    explicit OutputHasher(std::shared_ptr<IStrongHash> hash) : hash_(std::move(hash)) { hash_->Begin(); }
    ~OutputHasher() { StopThread(); }

    void Add(std::span<const std::uint8_t> bytes) {
        if (!thread_.joinable()) {
            hash_->Append(bytes);
            inline_ += bytes.size();
            if (inline_ >= inlineBytes) thread_ = std::thread([this] { Run(); });
            return;
        }
        while (!bytes.empty()) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return added_ - hashed_ < slotCount || error_; });
            if (error_) return;  // End reports it
            Slot& slot = slots_[added_ % slotCount];
            lock.unlock();
            const std::size_t n = std::min(bytes.size(), slotSize);
            if (slot.Bytes.size() < slotSize) slot.Bytes.resize(slotSize);
            std::memcpy(slot.Bytes.data(), bytes.data(), n);
            slot.Count = n;
            bytes = bytes.subspan(n);
            lock.lock();
            ++added_;
            lock.unlock();
            changed_.notify_all();
        }
    }

    std::vector<std::uint8_t> End() {
        StopThread();
        if (error_) std::rethrow_exception(error_);
        return hash_->End();
    }

private:
    static constexpr std::size_t inlineBytes = 4 * 1024 * 1024;
    static constexpr std::size_t slotSize = 256 * 1024;
    static constexpr std::uint64_t slotCount = 8;
    struct Slot {
        std::vector<std::uint8_t> Bytes;
        std::size_t Count = 0;
    };

    // Hashes every piece added, in order, until told to stop.
    void Run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return hashed_ < added_ || stop_; });
            if (hashed_ == added_) return;  // stopped with nothing left
            const Slot& slot = slots_[hashed_ % slotCount];
            lock.unlock();
            try {
                hash_->Append({slot.Bytes.data(), slot.Count});
            } catch (...) {
                lock.lock();
                error_ = std::current_exception();
                lock.unlock();
                changed_.notify_all();
                return;
            }
            lock.lock();
            ++hashed_;
            lock.unlock();
            changed_.notify_all();
        }
    }
    // Lets the thread hash what was added, then ends it.
    void StopThread() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::shared_ptr<IStrongHash> hash_;
    std::size_t inline_ = 0;
    Slot slots_[slotCount];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t added_ = 0;
    std::uint64_t hashed_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace

void DeltaPatcher::Apply(FileStream& basis, IDeltaSource& delta, FileStream& output) {
    outputHash_.clear();
    std::optional<OutputHasher> hash;
    if (!skipVerification_ || hashOutput_) hash.emplace(delta.HashAlgorithm());
    auto write = [&](const std::uint8_t* bytes, std::size_t count) {
        output.Write(bytes, count);
        if (hash) hash->Add({bytes, count});
    };
    auto writeData = [&](std::span<const std::uint8_t> bytes) { write(bytes.data(), bytes.size()); };
    auto copy = [&](std::int64_t start, std::int64_t length) {
        // A range past the end of the basis copies what there is.
        if (length <= 0) return;
        basis.Seek(start);
        // Grown, never shrunk: the buffer is allocated once per patcher.
        auto need = static_cast<std::size_t>(std::min(length, copyBufferSize));
        if (buffer_.size() < need) buffer_.resize(need);
        for (std::int64_t copied = 0; copied < length;) {
            auto want = static_cast<std::size_t>(std::min(length - copied, copyBufferSize));
            std::size_t got = basis.Read(buffer_.data(), want);
            if (got == 0) break;
            write(buffer_.data(), got);
            copied += static_cast<std::int64_t>(got);
        }
    };
    delta.Apply(writeData, copy);
    if (!hash) return;
    outputHash_ = hash->End();
    if (!skipVerification_ && outputHash_ != delta.ExpectedHash())
        throw PatchVerificationError("the patched file does not match the file the delta was made from");
}

}  // namespace launchercore
