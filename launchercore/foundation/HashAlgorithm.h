#pragma once
// An incremental hash: initialise, feed blocks, finish. HashUtil hashes files and streams with
// any of them; Crc32 is one, SHA-1 and MD5 come from OpenSSL.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace launchercore {

class HashAlgorithm {
public:
    virtual ~HashAlgorithm() = default;

    // Starts a new hash, dropping whatever was fed.
    virtual void Initialize() = 0;
    virtual void Feed(std::span<const uint8_t> block) = 0;
    // Feeds count bytes of data beginning at start; throws ArgumentOutOfRangeError when that
    // range is not inside data.
    void Feed(std::span<const uint8_t> data, size_t start, size_t count);
    // The digest of everything fed since Initialize; the object then starts a new hash.
    virtual std::vector<uint8_t> Finish() = 0;
    // Digest size in bits.
    virtual int HashSize() const = 0;

    static std::unique_ptr<HashAlgorithm> CreateSha1();
    static std::unique_ptr<HashAlgorithm> CreateMd5();
    static std::unique_ptr<HashAlgorithm> CreateSha256();
    static std::unique_ptr<HashAlgorithm> CreateSha512();
};

}  // namespace launchercore
