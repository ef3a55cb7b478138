/*
 * Computes strong hashes through one OpenSSL digest context that each object owns and reuses. The
 * two ComputeHash forms and the piecewise Begin, Append and End calls all run on that same
 * context. Starting any hash therefore discards one still in progress, and an object must not be
 * used by two threads at once. OpenSSL failures surface as CryptoError.
 */
#include "launchercore/installation/delta/NamedHashAlgorithm.h"

#include <openssl/evp.h>

#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/delta/FileStream.h"

namespace launchercore {

struct NamedHashAlgorithm::Digest {
    EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
    std::vector<std::uint8_t> buffer;  // stream hashing, allocated on first use

    // Both free functions accept null, so a half-built Digest can be destroyed too.
    ~Digest() {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
    void Begin() {
        if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1) throw CryptoError("digest initialisation failed");
    }
    void Update(const void* data, std::size_t count) {
        if (EVP_DigestUpdate(ctx, data, count) != 1) throw CryptoError("digest update failed");
    }
    // The digest's own size sets the length of the result. After this the context needs Begin
    // before it takes more data.
    std::vector<std::uint8_t> End() {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(EVP_MD_get_size(md)));
        if (EVP_DigestFinal_ex(ctx, out.data(), nullptr) != 1) throw CryptoError("digest finalisation failed");
        return out;
    }
};

NamedHashAlgorithm::NamedHashAlgorithm(const std::string& digestName, std::string name)
    : digest_(std::make_unique<Digest>()), name_(std::move(name)) {
    // Fetched once: an implicit fetch on every initialisation costs more than hashing a block.
    digest_->md = EVP_MD_fetch(nullptr, digestName.c_str(), nullptr);
    digest_->ctx = EVP_MD_CTX_new();
    // digest_ is already a complete member here, so throwing still frees whichever of the two was
    // obtained.
    if (digest_->md == nullptr || digest_->ctx == nullptr) throw CryptoError("digest unavailable: " + digestName);
    hashLength_ = EVP_MD_get_size(digest_->md);
}

// Defined here because destroying the unique_ptr needs the complete Digest type.
NamedHashAlgorithm::~NamedHashAlgorithm() = default;

void NamedHashAlgorithm::Begin() { digest_->Begin(); }

void NamedHashAlgorithm::Append(std::span<const std::uint8_t> bytes) { digest_->Update(bytes.data(), bytes.size()); }

std::vector<std::uint8_t> NamedHashAlgorithm::End() { return digest_->End(); }

std::vector<std::uint8_t> NamedHashAlgorithm::ComputeHash(FileStream& stream) {
    auto& buffer = digest_->buffer;
    // Only the first call allocates; later ones find the buffer at this size.
    buffer.resize(256 * 1024);
    digest_->Begin();
    while (std::size_t n = stream.Read(buffer.data(), buffer.size())) digest_->Update(buffer.data(), n);
    return digest_->End();
}

std::vector<std::uint8_t> NamedHashAlgorithm::ComputeHash(std::span<const std::uint8_t> buffer, std::int64_t offset,
                                                          std::int64_t count) {
    // Both values are known to be non-negative by the time they are added as unsigned 64-bit
    // numbers, so the sum cannot wrap.
    if (offset < 0 || count < 0 || static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) > buffer.size())
        throw ArgumentOutOfRangeError("hash range lies outside the buffer");
    digest_->Begin();
    digest_->Update(buffer.data() + offset, static_cast<std::size_t>(count));
    return digest_->End();
}

}  // namespace launchercore
