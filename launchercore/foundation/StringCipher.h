#pragma once
// The text cipher of the system's encrypted text files (patch manifests, installed-version file,
// settings file): Base64 of AES-256-CBC with PKCS#7 padding over the UTF-8 text, a key derived
// from the pass phrase, and the deployment's fixed 16-character IV text. The format is shared
// with the publisher and the files already published, so it must stay exactly as it is.
#include <string>
#include <string_view>

namespace launchercore::StringCipher {

std::string Encrypt(std::string_view plainText, std::string_view passPhrase);

// Throws FormatError for text that is not Base64, CryptoError for a wrong length, a wrong pass
// phrase or damaged data. Invalid UTF-8 in the result becomes U+FFFD. Callers treat a result they
// cannot parse as unreadable, since a wrong key can rarely pass the padding check.
std::string Decrypt(std::string_view cipherText, std::string_view passPhrase);

}  // namespace launchercore::StringCipher
