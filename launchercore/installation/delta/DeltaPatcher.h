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

    // Writes the new file to output from its current position. Unless verification is
    // skipped the output must be readable; a hash mismatch is a PatchVerificationError and
    // leaves the output as written.
    void Apply(FileStream& basis, IDeltaSource& delta, FileStream& output);

private:
    bool skipVerification_ = false;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace launchercore
