#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

// `size` bytes of noise, the same for the same seed: tests keep expected hashes and sizes of
// what they build from these bytes, so the generator stays as it is.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

}  // namespace testsupport
