#pragma once
// Ed25519 key pairs and detached signatures made with the openssl command, for tests of the
// installer signature check.
#include <filesystem>
#include <string>

namespace testsupport {

struct SigningKey {
    std::filesystem::path PrivateKey;
    // The public key as the one-line base64 body of its PEM form.
    std::string PublicKey;

    // A new key pair; the private key is written into the folder as <name>.key.
    static SigningKey Make(const std::filesystem::path& folder, const std::string& name);
    // Writes the raw 64-byte signature of the file.
    void Sign(const std::filesystem::path& file, const std::filesystem::path& signature) const;
};

}  // namespace testsupport
