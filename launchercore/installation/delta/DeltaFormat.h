#pragma once
// The fixed texts shared by signature and delta files. They are written into every file and
// compared byte for byte on reading, so they never change.
#include <cstdint>
#include <string>
#include <vector>

namespace launchercore::DeltaFormat {

const std::vector<std::uint8_t>& SignatureMarker();
const std::vector<std::uint8_t>& DeltaMarker();
const std::vector<std::uint8_t>& EndOfMetadataMarker();
inline constexpr std::uint8_t Version = 1;

// Command codes of delta files.
inline constexpr std::uint8_t CopyCommand = 0x60;
inline constexpr std::uint8_t DataCommand = 0x80;

// Algorithm names stored in the files.
const std::string& Sha1Name();
const std::string& RollingSumName();

// Longest algorithm name a reader accepts; a longer length prefix means a damaged file.
inline constexpr std::size_t MaxNameLength = 256;

}  // namespace launchercore::DeltaFormat
