#pragma once
// The check of a downloaded installer before it is started: a detached Ed25519 signature of the
// installer's bytes, in a file beside it, against the deployment's public key.
//
// The installer is opened once, without following a link, and the bytes checked are the bytes
// read from that descriptor. The descriptor handed back is what gets started
// (ProgramSpawn::StartOpenFile), so a file swapped in under the same name after the check is
// never run.
#include <filesystem>
#include <string>

#include "platform/UniqueFd.h"

namespace platform::InstallerSignature {

// The signature file of an installer: its name followed by this suffix.
inline constexpr const char* SignatureSuffix = ".sig";

struct CheckResult {
    // Open for reading when the check passed; closed otherwise.
    UniqueFd Installer;
    // Why the installer was refused; empty when it passed.
    std::string Refusal;

    bool Passed() const { return Installer.Get() >= 0; }
};

// Checks `installer` against the raw 64-byte signature in `signature`. `publicKey` is the
// public key as PEM text or as the base64 body of one line of it. Refused with a reason: the
// installer or the signature missing, a link or not a regular file; an empty or malformed
// signature; a public key that is not an Ed25519 key; a signature that does not match. An
// installer that passes is made executable by its owner.
CheckResult Check(const std::filesystem::path& installer, const std::filesystem::path& signature,
                  const std::string& publicKey);

}  // namespace platform::InstallerSignature
