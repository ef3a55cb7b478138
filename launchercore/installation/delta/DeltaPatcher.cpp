#include "launchercore/installation/delta/DeltaPatcher.h"

#include <algorithm>

#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/FileStream.h"
#include "launchercore/installation/delta/IDeltaSource.h"
#include "launchercore/installation/delta/IStrongHash.h"

namespace launchercore {

namespace {

// Small enough that each piece is still in the processor cache when it is written (and hashed):
// a larger one made copying through it the slowest step.
constexpr std::int64_t copyBufferSize = 256 * 1024;

}  // namespace

void DeltaPatcher::Apply(FileStream& basis, IDeltaSource& delta, FileStream& output) {
    outputHash_.clear();
    std::shared_ptr<IStrongHash> hash = skipVerification_ && !hashOutput_ ? nullptr : delta.HashAlgorithm();
    if (hash != nullptr) hash->Begin();
    auto write = [&](const std::uint8_t* bytes, std::size_t count) {
        output.Write(bytes, count);
        if (hash != nullptr) hash->Append({bytes, count});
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
    if (hash == nullptr) return;
    outputHash_ = hash->End();
    if (!skipVerification_ && outputHash_ != delta.ExpectedHash())
        throw PatchVerificationError("the patched file does not match the file the delta was made from");
}

}  // namespace launchercore
