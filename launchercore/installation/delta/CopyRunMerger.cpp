/*
 * Holds back one run of copies until something arrives that does not extend it, then passes it to
 * the inner sink. Finish must be called, or the last run is lost.
 */
#include "launchercore/installation/delta/CopyRunMerger.h"

namespace launchercore {

void CopyRunMerger::WriteMetadata(IStrongHash& hashAlgorithm, const std::vector<std::uint8_t>& expectedHash) {
    inner_.WriteMetadata(hashAlgorithm, expectedHash);
}

void CopyRunMerger::WriteCopyCommand(ByteRange range) {
    // A held run 0+2048 followed by a copy 2048+2048 becomes 0+4096.
    if (pendingLength_ > 0 && pendingStart_ + pendingLength_ == range.Start) {
        pendingLength_ += range.Length;
        return;
    }
    Flush();
    pendingStart_ = range.Start;
    pendingLength_ = range.Length;
}

void CopyRunMerger::WriteDataCommand(FileStream& source, std::int64_t offset, std::int64_t length) {
    // The held copies come earlier in the output than this data, so they must go first.
    Flush();
    inner_.WriteDataCommand(source, offset, length);
}

void CopyRunMerger::Finish() {
    Flush();
    inner_.Finish();
}

void CopyRunMerger::Flush() {
    if (pendingLength_ >= 1) inner_.WriteCopyCommand({pendingStart_, pendingLength_});
    pendingStart_ = 0;
    pendingLength_ = 0;
}

}  // namespace launchercore
