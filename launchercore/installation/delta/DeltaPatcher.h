#pragma once
#include <cstdint>
#include <vector>

namespace launchercore {

class FileStream;
class IDeltaSource;

// Rebuilds a new file from a basis and a delta, and by default checks the result's hash.
class DeltaPatcher {
public:
    bool SkipVerification() const { return skipVerification_; }
    void SetSkipVerification(bool skip) { skipVerification_ = skip; }
    // Whether Apply keeps the hash (of the delta's algorithm) of what it wrote even when
    // verification is skipped, for a caller that checks the result against another record.
    void SetHashOutput(bool hash) { hashOutput_ = hash; }
    // The hash of the last output, when it was verified or SetHashOutput asked for it; else empty.
    const std::vector<std::uint8_t>& OutputHash() const { return outputHash_; }

    // Writes the new file to output from its current position; the hash is computed while the
    // bytes are written, so nothing is read back. A hash mismatch is a PatchVerificationError
    // and leaves the output as written.
    void Apply(FileStream& basis, IDeltaSource& delta, FileStream& output);

private:
    bool skipVerification_ = false;
    bool hashOutput_ = false;
    std::vector<std::uint8_t> outputHash_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace launchercore
