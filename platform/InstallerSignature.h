#pragma once
// The check of a downloaded installer before it is started: a detached Ed25519 signature of the
// installer's bytes, in a file beside it, against the deployment's public key.
//
// The installer is opened once, without following a link, and read once into a memory file that
// is then sealed against writing, growing and shrinking; the signature is checked on the sealed
// bytes, and that memory file is what gets started (ProgramSpawn::StartOpenFile). Neither a
// file swapped in under the same name nor the same file rewritten in place after the check is
// ever run.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/UniqueFd.h"

namespace platform::InstallerSignature {

// The signature file of an installer: its name followed by this suffix.
inline constexpr const char* SignatureSuffix = ".sig";
// A signature file far larger than a signature is not read.
inline constexpr uint64_t SignatureFileLimit = 4096;

struct CheckResult {
    // The sealed memory file holding the checked bytes when the check passed; closed otherwise.
    UniqueFd Installer;
    // Why the installer was refused; empty when it passed.
    std::string Refusal;

    bool Passed() const { return Installer.Get() >= 0; }
};

// Checks `installer` against the raw 64-byte signature in `signature`. `publicKey` is the
// public key as PEM text or as the base64 body of one line of it. Refused with a reason: the
// installer or the signature missing, a link or not a regular file; an empty or malformed
// signature; a public key that is not an Ed25519 key; a signature that does not match; a memory
// file that cannot be made or sealed.
CheckResult Check(const std::filesystem::path& installer, const std::filesystem::path& signature,
                  const std::string& publicKey);

}  // namespace platform::InstallerSignature
