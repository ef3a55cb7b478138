#pragma once
// The byte cipher of the remembered sign-in file and of the session store's derived entry
// names: two-key Triple-DES (EDE) in ECB mode with PKCS#7 padding, keyed with the MD5 digest of
// the UTF-8 key text. The format is fixed by the files and entries earlier releases wrote, so
// it must stay exactly as it is (ECB is weak; the file is protected per user on top of it).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace launchercore::ByteCipher {

// With the deployment's key text (DeploymentConfig::ByteCipherKeyText).
std::vector<uint8_t> Encrypt(std::span<const uint8_t> bytes);
// Throws CryptoError for a length that is not a multiple of 8 or a wrong padding (wrong key).
std::vector<uint8_t> Decrypt(std::span<const uint8_t> bytes);

std::vector<uint8_t> Encrypt(std::span<const uint8_t> bytes, std::string_view keyText);
std::vector<uint8_t> Decrypt(std::span<const uint8_t> bytes, std::string_view keyText);

}  // namespace launchercore::ByteCipher
