#pragma once
// CRC-32 as a hash algorithm. The default is the ISO-HDLC CRC of zlib and gzip (reflected
// polynomial 0xEDB88320, seed 0xFFFFFFFF, result complemented); "123456789" gives 0xCBF43926.
#include <array>
#include <cstdint>
#include <memory>

#include "launchercore/foundation/HashAlgorithm.h"

namespace launchercore {

class Crc32 final : public HashAlgorithm {
public:
    static constexpr uint32_t DefaultPolynomial = 0xEDB88320u;
    static constexpr uint32_t DefaultSeed = 0xFFFFFFFFu;

    Crc32();
    // polynomial in reflected form; the register starts at seed.
    Crc32(uint32_t polynomial, uint32_t seed);

    using HashAlgorithm::Feed;
    void Initialize() override;
    void Feed(std::span<const uint8_t> block) override;
    // The complemented register as 4 bytes, big-endian.
    std::vector<uint8_t> Finish() override;
    int HashSize() const override { return 32; }

    // The complemented register after feeding data to a register that starts at seed.
    static uint32_t Compute(std::span<const uint8_t> data);
    static uint32_t Compute(uint32_t seed, std::span<const uint8_t> data);
    static uint32_t Compute(uint32_t polynomial, uint32_t seed, std::span<const uint8_t> data);

private:
    using Table = std::array<uint32_t, 256>;
    // Updates a register; the default polynomial goes through zlib.
    static uint32_t Update(const Table* table, uint32_t reg, std::span<const uint8_t> data);

    uint32_t seed_;
    std::shared_ptr<const Table> table_;  // empty for the default polynomial
    uint32_t hash_;
};

}  // namespace launchercore
