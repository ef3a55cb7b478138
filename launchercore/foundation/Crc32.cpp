/*
 * Computes CRC-32 block by block or in one call. Both ways go through Update, which works on the
 * uncomplemented register; Finish and Compute complement it at the end. A null table selects zlib,
 * any other the byte-wise loop.
 */
#include "launchercore/foundation/Crc32.h"

#include <zlib.h>

namespace launchercore {
namespace {

std::shared_ptr<const std::array<uint32_t, 256>> MakeTable(uint32_t polynomial) {
    auto table = std::make_shared<std::array<uint32_t, 256>>();
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Handles one bit per step, lowest first. Entry 128 shifts down to 1 in seven steps, and
        // the eighth leaves the polynomial itself.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
        (*table)[i] = c;
    }
    return table;
}

}  // namespace

Crc32::Crc32() : Crc32(DefaultPolynomial, DefaultSeed) {}

Crc32::Crc32(uint32_t polynomial, uint32_t seed)
    : seed_(seed), table_(polynomial == DefaultPolynomial ? nullptr : MakeTable(polynomial)), hash_(seed) {}

void Crc32::Initialize() { hash_ = seed_; }

void Crc32::Feed(std::span<const uint8_t> block) { hash_ = Update(table_.get(), hash_, block); }

std::vector<uint8_t> Crc32::Finish() {
    uint32_t value = ~hash_;
    // Resets only after the value is taken, so the next message starts from this object's seed.
    Initialize();
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

uint32_t Crc32::Compute(std::span<const uint8_t> data) { return Compute(DefaultSeed, data); }

uint32_t Crc32::Compute(uint32_t seed, std::span<const uint8_t> data) { return ~Update(nullptr, seed, data); }

uint32_t Crc32::Compute(uint32_t polynomial, uint32_t seed, std::span<const uint8_t> data) {
    if (polynomial == DefaultPolynomial) return Compute(seed, data);
    return ~Update(MakeTable(polynomial).get(), seed, data);
}

uint32_t Crc32::Update(const Table* table, uint32_t reg, std::span<const uint8_t> data) {
    if (data.empty()) return reg;  // zlib answers its start value for a null buffer
    if (!table) {
        // zlib keeps the complement of the register between calls.
        return ~static_cast<uint32_t>(crc32_z(~reg, data.data(), data.size()));
    }
    // The register's low byte XOR the input byte picks the entry that does eight bit steps at
    // once.
    for (uint8_t b : data) reg = (reg >> 8) ^ (*table)[(reg ^ b) & 0xFF];
    return reg;
}

}  // namespace launchercore
