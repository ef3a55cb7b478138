#pragma once
// The delta library's whole-file operations: a signature, a delta and a patched file, each read
// from and written to paths. A delta is written with adjacent copies merged into one command.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "launchercore/installation/delta/SignatureGenerator.h"

namespace launchercore::DeltaFiles {

// Writes the signature of basis into the file signature (created or replaced).
void WriteSignature(const std::filesystem::path& basis, const std::filesystem::path& signature,
                    std::int16_t blockSize = SignatureGenerator::DefaultBlockSize);

// Writes the delta of newFile against the basis whose signature file is given. A caller that
// already knows the new file's SHA-1 passes it, and the file is not read for it.
void WriteDelta(const std::filesystem::path& signature, const std::filesystem::path& newFile,
                const std::filesystem::path& delta, const std::vector<std::uint8_t>* newHash = nullptr);

// What ApplyDelta does with the hash of the file it writes.
enum class OutputCheck {
    Verify,  // compares it with the delta's; a mismatch is a PatchVerificationError
    Hash,    // only computes it, for a caller that checks it against a record of its own
    None,
};

// Rebuilds output (created or replaced) from basis and delta, and answers the output's hash
// (empty with OutputCheck::None). After a failure the output holds what was written.
std::vector<std::uint8_t> ApplyDelta(const std::filesystem::path& basis, const std::filesystem::path& delta,
                                     const std::filesystem::path& output, OutputCheck check = OutputCheck::Verify);

}  // namespace launchercore::DeltaFiles
