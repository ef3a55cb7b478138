/*
 * Encrypts and decrypts byte arrays through one routine, Run, with the direction as a flag. The
 * public overloads differ only in the source of the key text: the caller, or the current
 * deployment configuration, whose first use may load a file and raise its errors. Failures in Run
 * leave as exceptions, so a partial result is never returned.
 */
#include "launchercore/foundation/ByteCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <array>
#include <climits>
#include <memory>

#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"

namespace launchercore::ByteCipher {
namespace {

// The DES block length; the length check and the spare room in the output both rest on it.
constexpr size_t BlockSize = 8;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The whole array in one update and one final step; the key is derived anew on every call and
// wiped afterwards, the context is released on every path.
std::vector<uint8_t> Run(std::span<const uint8_t> input, std::string_view keyText, bool encrypt) {
    // Empty input passes here but fails at the final step, since padded data holds at least one
    // block.
    if (!encrypt && input.size() % BlockSize != 0)
        throw CryptoError("encrypted bytes are not a whole number of cipher blocks");
    // OpenSSL takes lengths as int; the block held back keeps the padded total within int as well.
    if (input.size() > static_cast<size_t>(INT_MAX) - BlockSize) throw ArgumentError("too many bytes for the byte cipher");

    std::array<uint8_t, MD5_DIGEST_LENGTH> key{};
    // Declared after key, so its destructor runs while key still exists, on return and on throw
    // alike.
    struct Wipe {
        std::array<uint8_t, MD5_DIGEST_LENGTH>& key;
        ~Wipe() { OPENSSL_cleanse(key.data(), key.size()); }
    } wipe{key};
    if (!EVP_Digest(keyText.data(), keyText.size(), key.data(), nullptr, EVP_md5(), nullptr))
        throw CryptoError("MD5 failed");

    // DES-EDE with a 16-byte key: the first half is the first and third key, the second the middle.
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !EVP_CipherInit_ex(ctx.get(), EVP_des_ede_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0))
        throw CryptoError("cannot set up the byte cipher");

    // Padding adds 1 to 8 bytes when encrypting: 5 bytes become 8, and 16 become 24.
    std::vector<uint8_t> out(input.size() + BlockSize);
    int written = 0, finalWritten = 0;
    if (!EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())))
        throw CryptoError("byte cipher failed");
    if (!EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten)) {
        // Decryption checks the padding only now, when earlier blocks are already in the buffer,
        // so they are wiped before the throw.
        OPENSSL_cleanse(out.data(), out.size());
        throw CryptoError(encrypt ? "byte cipher failed" : "encrypted bytes do not decrypt with this key");
    }
    out.resize(static_cast<size_t>(written + finalWritten));
    return out;
}

}  // namespace

std::vector<uint8_t> Encrypt(std::span<const uint8_t> bytes) {
    return Run(bytes, DeploymentConfig::Current().ByteCipherKeyText, true);
}
std::vector<uint8_t> Decrypt(std::span<const uint8_t> bytes) {
    return Run(bytes, DeploymentConfig::Current().ByteCipherKeyText, false);
}
std::vector<uint8_t> Encrypt(std::span<const uint8_t> bytes, std::string_view keyText) {
    return Run(bytes, keyText, true);
}
std::vector<uint8_t> Decrypt(std::span<const uint8_t> bytes, std::string_view keyText) {
    return Run(bytes, keyText, false);
}

}  // namespace launchercore::ByteCipher
