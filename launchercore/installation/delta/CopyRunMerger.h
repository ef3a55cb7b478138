#pragma once
#include "launchercore/installation/delta/IDeltaSink.h"

namespace launchercore {

// Sits in front of another sink and joins copies that each start where the previous one ended.
class CopyRunMerger : public IDeltaSink {
public:
    explicit CopyRunMerger(IDeltaSink& inner) : inner_(inner) {}

    void WriteMetadata(IStrongHash& hashAlgorithm, const std::vector<std::uint8_t>& expectedHash) override;
    void WriteCopyCommand(ByteRange range) override;
    void WriteDataCommand(FileStream& source, std::int64_t offset, std::int64_t length) override;
    void Finish() override;
    // Passes the held-back run on; a run of length 0 is dropped.
    void Flush();

    IDeltaSink& Inner() const { return inner_; }
    std::int64_t PendingStart() const { return pendingStart_; }
    std::int64_t PendingLength() const { return pendingLength_; }

private:
    IDeltaSink& inner_;
    std::int64_t pendingStart_ = 0;
    std::int64_t pendingLength_ = 0;
};

}  // namespace launchercore
