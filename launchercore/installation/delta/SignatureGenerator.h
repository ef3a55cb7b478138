#pragma once
#include <memory>

#include "launchercore/installation/delta/FileSignature.h"
#include "launchercore/installation/delta/IProgressSink.h"

namespace launchercore {

class FileStream;

// Computes the block signature of a basis file.
class SignatureGenerator {
public:
    static constexpr std::int16_t MinBlockSize = 128;
    static constexpr std::int16_t DefaultBlockSize = 2048;
    static constexpr std::int16_t MaxBlockSize = 31 * 1024;

    SignatureGenerator();

    std::int16_t BlockSize() const { return blockSize_; }
    // Outside MinBlockSize .. MaxBlockSize: PatchVerificationError, and the size stays as it was.
    void SetBlockSize(std::int16_t size);
    const std::shared_ptr<IProgressSink>& Progress() const { return progress_; }
    void SetProgress(std::shared_ptr<IProgressSink> progress) { progress_ = std::move(progress); }
    const std::shared_ptr<IStrongHash>& HashAlgorithm() const { return hashAlgorithm_; }
    void SetHashAlgorithm(std::shared_ptr<IStrongHash> hash) { hashAlgorithm_ = std::move(hash); }
    const std::shared_ptr<IRollingSum>& RollingSum() const { return rollingSum_; }
    void SetRollingSum(std::shared_ptr<IRollingSum> sum) { rollingSum_ = std::move(sum); }

    // The metadata, then one block per block-size piece of the basis, from its start.
    void Generate(FileStream& basis, ISignatureSink& sink);
    void WriteMetadata(FileStream& basis, ISignatureSink& sink);
    void WriteChunks(FileStream& basis, ISignatureSink& sink);

private:
    std::int16_t blockSize_ = DefaultBlockSize;
    std::shared_ptr<IProgressSink> progress_;
    std::shared_ptr<IStrongHash> hashAlgorithm_;
    std::shared_ptr<IRollingSum> rollingSum_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace launchercore
