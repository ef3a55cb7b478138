/*
 * Encrypts text to Base64 and decrypts it again. Both directions run through RunCipher, which
 * fetches the IV, derives the key from the pass phrase anew on each call and makes one AES-256-CBC
 * pass. Decrypt adds a length check before that pass and UTF-8 clean-up after it. Nothing random
 * enters, so the same text and pass phrase always give the same result. The IV is the only state
 * kept between calls.
 */
#include "launchercore/foundation/StringCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/Utf8.h"

namespace launchercore::StringCipher {
namespace {

// Longer than one 20-byte SHA-1 digest, which is why DeriveKey has to produce a second one.
constexpr size_t KeySize = 32;
constexpr size_t BlockSize = 16;
using Digest = std::array<uint8_t, SHA_DIGEST_LENGTH>;

// Wipes key material when it goes out of scope.
template <size_t N>
struct Secret {
    std::array<uint8_t, N> bytes{};
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void Sha1(const void* data, size_t size, uint8_t* out) {
    if (!EVP_Digest(data, size, out, nullptr, EVP_sha1(), nullptr)) throw CryptoError("SHA-1 failed");
}

// PBKDF1 with SHA-1, 100 iterations, no salt, extended past one digest by hashing the ASCII
// counter "1" before the 99th digest. Neither EVP_BytesToKey nor PBKDF2 computes this.
void DeriveKey(std::string_view passPhrase, Secret<KeySize>& key) {
    Secret<SHA_DIGEST_LENGTH> t;  // T99 once the loop has run
    Sha1(passPhrase.data(), passPhrase.size(), t.bytes.data());
    // The first hash gave T1 and these 98 rounds lead to T99. Hashing in place works because
    // EVP_Digest takes in all its input before it writes the digest.
    for (int k = 2; k <= 99; ++k) Sha1(t.bytes.data(), t.bytes.size(), t.bytes.data());

    Secret<SHA_DIGEST_LENGTH> first;
    // The 100th iteration is done twice from the same T99, here without a prefix and below with
    // the counter in front.
    Sha1(t.bytes.data(), t.bytes.size(), first.bytes.data());
    Secret<1 + SHA_DIGEST_LENGTH> counted;
    counted.bytes[0] = '1';
    std::copy(t.bytes.begin(), t.bytes.end(), counted.bytes.begin() + 1);
    Secret<SHA_DIGEST_LENGTH> second;
    Sha1(counted.bytes.data(), counted.bytes.size(), second.bytes.data());

    std::copy(first.bytes.begin(), first.bytes.end(), key.bytes.begin());
    // The key is the 20 bytes of the first digest followed by the first 12 of the second; the
    // other 8 are dropped.
    std::copy_n(second.bytes.begin(), KeySize - SHA_DIGEST_LENGTH, key.bytes.begin() + SHA_DIGEST_LENGTH);
}

// The IV bytes, computed once from the deployment configuration.
const std::array<uint8_t, BlockSize>& Iv() {
    // A throw leaves the static uninitialised, so the next call checks the configuration again.
    // Once it has succeeded, a later change of the configuration does not reach the IV.
    static const std::array<uint8_t, BlockSize> iv = [] {
        const std::string& text = DeploymentConfig::Current().IvText;
        std::array<uint8_t, BlockSize> bytes{};
        if (text.size() != BlockSize)
            throw InvalidOperationError("the deployment's IV text must be 16 ASCII characters");
        // The size test counts bytes, so 14 ASCII characters and one two-byte character would pass
        // it; this loop refuses them.
        for (size_t i = 0; i < BlockSize; ++i) {
            auto c = static_cast<uint8_t>(text[i]);
            if (c >= 0x80) throw InvalidOperationError("the deployment's IV text must be 16 ASCII characters");
            bytes[i] = c;
        }
        return bytes;
    }();
    return iv;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::vector<uint8_t> RunCipher(const uint8_t* input, size_t size, std::string_view passPhrase, bool encrypt) {
    // OpenSSL takes and returns lengths as int. Keeping one block free lets the padded length fit
    // as well.
    if (size > static_cast<size_t>(INT32_MAX) - BlockSize) throw ArgumentError("text too long for the text cipher");
    const auto& iv = Iv();
    Secret<KeySize> key;
    DeriveKey(passPhrase, key);

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.bytes.data(), iv.data(), encrypt ? 1 : 0))
        throw CryptoError("cannot set up the text cipher");

    // Padding adds 1 to 16 bytes, so one extra block is always enough: 20 bytes become 32, and 16
    // bytes also become 32.
    std::vector<uint8_t> out(size + BlockSize);
    int written = 0, finalWritten = 0;
    if (!EVP_CipherUpdate(ctx.get(), out.data(), &written, input, static_cast<int>(size)))
        throw CryptoError("text cipher failed");
    // Writes the last block behind what is already there. When decrypting, this is where the
    // padding is checked, so a wrong key usually shows up here.
    if (!EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten))
        throw CryptoError(encrypt ? "text cipher failed" : "encrypted text does not decrypt with this key");
    out.resize(static_cast<size_t>(written + finalWritten));
    return out;
}

}  // namespace

std::string Encrypt(std::string_view plainText, std::string_view passPhrase) {
    auto cipher = RunCipher(reinterpret_cast<const uint8_t*>(plainText.data()), plainText.size(), passPhrase, true);
    return Base64::Encode(cipher);
}

std::string Decrypt(std::string_view cipherText, std::string_view passPhrase) {
    std::vector<uint8_t> cipher = Base64::Decode(cipherText);
    // Even an empty text encrypts to one full block of padding, so an empty input cannot come from
    // Encrypt.
    if (cipher.empty() || cipher.size() % BlockSize != 0)
        throw CryptoError("encrypted text length is not a whole number of cipher blocks");
    std::vector<uint8_t> plain = RunCipher(cipher.data(), cipher.size(), passPhrase, false);
    std::string text = Utf8::Sanitize(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    OPENSSL_cleanse(plain.data(), plain.size());
    return text;
}

}  // namespace launchercore::StringCipher
