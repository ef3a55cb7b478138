#pragma once
// Per-user protection of small secrets (the stored token record, the remembered sign-in file):
// only the same user of this computer can unprotect them. A random 256-bit key per user is kept
// in a key file of mode 0600 inside a 0700 folder of the user's own data; protected bytes are a
// magic, a random nonce and the AES-256-GCM ciphertext with its tag.
//
// Limit: the key lives in the home folder, so anyone holding a copy of that folder can
// unprotect the bytes. This is weaker than a protection bound to the user's login.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace platform::DataProtection {

// A failure to create, read or trust the key file, or of the cipher library.
class ProtectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the user's key on first use. Throws ProtectionError.
std::vector<uint8_t> Protect(std::span<const uint8_t> plain);

// Nothing for bytes that were not protected, were damaged, or were protected with another key
// (another user, another home folder), and when the user has no key yet. Throws ProtectionError
// when the key file exists but cannot be read or is not private to the user.
std::optional<std::vector<uint8_t>> Unprotect(std::span<const uint8_t> data);

// Default $XDG_DATA_HOME/corvessa/protection (~/.local/share/...). Tests point it elsewhere; two
// folders stand for two users.
std::filesystem::path KeyFolder();
void SetKeyFolder(const std::filesystem::path& folder);

}  // namespace platform::DataProtection
