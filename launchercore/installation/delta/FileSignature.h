#pragma once
#include <memory>
#include <vector>

#include "launchercore/installation/delta/BlockSignature.h"
#include "launchercore/installation/delta/IRollingSum.h"
#include "launchercore/installation/delta/IStrongHash.h"

namespace launchercore {

// The signature of one basis file: its blocks in file order with the algorithms that made them.
struct FileSignature {
    FileSignature(std::shared_ptr<IStrongHash> hashAlgorithm, std::shared_ptr<IRollingSum> rollingSum)
        : HashAlgorithm(std::move(hashAlgorithm)), RollingSum(std::move(rollingSum)) {}

    std::shared_ptr<IStrongHash> HashAlgorithm;
    std::shared_ptr<IRollingSum> RollingSum;
    std::vector<BlockSignature> Blocks;
};

// Receives a signature as it is computed.
class ISignatureSink {
public:
    virtual ~ISignatureSink() = default;
    virtual void WriteMetadata(IStrongHash& hashAlgorithm, IRollingSum& rollingSum) = 0;
    virtual void WriteChunk(const BlockSignature& block) = 0;
};

// Supplies a whole signature.
class ISignatureSource {
public:
    virtual ~ISignatureSource() = default;
    virtual FileSignature ReadSignature() = 0;
};

}  // namespace launchercore
