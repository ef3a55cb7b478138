/*
 * Implements the hash interface over OpenSSL's digest contexts, one class serving the four
 * factories, which differ only in the algorithm they pass. A context is started on construction
 * and again after each finished digest, so one object can hash many inputs in turn.
 */
#include "launchercore/foundation/HashAlgorithm.h"

#include <openssl/evp.h>

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

class EvpHash final : public HashAlgorithm {
public:
    explicit EvpHash(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new()) {
        if (!ctx_) throw CryptoError("cannot create a hash context");
        // The class is final, so this virtual call from the constructor reaches its own override.
        Initialize();
    }
    void Initialize() override {
        if (!EVP_DigestInit_ex(ctx_.get(), md_, nullptr)) throw CryptoError("cannot start a hash");
    }
    using HashAlgorithm::Feed;
    void Feed(std::span<const uint8_t> block) override {
        if (!EVP_DigestUpdate(ctx_.get(), block.data(), block.size())) throw CryptoError("hash update failed");
    }
    std::vector<uint8_t> Finish() override {
        std::vector<uint8_t> digest(static_cast<size_t>(EVP_MD_get_size(md_)));
        if (!EVP_DigestFinal_ex(ctx_.get(), digest.data(), nullptr)) throw CryptoError("hash finish failed");
        // Restarts at once, because a finalised context takes no more data until it is initialised
        // again.
        Initialize();
        return digest;
    }
    int HashSize() const override { return EVP_MD_get_size(md_) * 8; }

private:
    const EVP_MD* md_;
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx_;
};

}  // namespace

void HashAlgorithm::Feed(std::span<const uint8_t> data, size_t start, size_t count) {
    // Subtracting after the first test avoids the overflow that start + count could have. With 10
    // bytes, start 8 and count 3 fail since 3 > 2; start 10 with count 0 passes.
    if (start > data.size() || count > data.size() - start)
        throw ArgumentOutOfRangeError("hash block lies outside the data");
    Feed(data.subspan(start, count));
}

std::unique_ptr<HashAlgorithm> HashAlgorithm::CreateSha1() { return std::make_unique<EvpHash>(EVP_sha1()); }
std::unique_ptr<HashAlgorithm> HashAlgorithm::CreateMd5() { return std::make_unique<EvpHash>(EVP_md5()); }
std::unique_ptr<HashAlgorithm> HashAlgorithm::CreateSha256() { return std::make_unique<EvpHash>(EVP_sha256()); }
std::unique_ptr<HashAlgorithm> HashAlgorithm::CreateSha512() { return std::make_unique<EvpHash>(EVP_sha512()); }

}  // namespace launchercore
