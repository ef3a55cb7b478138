#pragma once
// A digest that the server computed for a remote file, and its check against local data.
#include <filesystem>
#include <istream>
#include <string>

#include "launchercore/publishing/ftp/FtpFeatures.h"

namespace launchercore {

struct FtpRemoteHash {
    FtpHashKind Kind = FtpHashKind::None;
    std::string Value;  // hexadecimal digits as the server sent them

    bool IsValid() const { return Kind != FtpHashKind::None && !Value.empty(); }
    // Hashes the stream from its position to its end and compares ignoring the case of the hex
    // letters. False without reading when not valid; NotSupportedError for CRC and for a
    // combination of kinds.
    bool Verify(std::istream& stream) const;
    // The same for a local file, which must exist.
    bool Verify(const std::filesystem::path& file) const;
};

}  // namespace launchercore
