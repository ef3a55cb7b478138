#pragma once
// A digest that the server computed for a remote file, and its check against local data.
#include <filesystem>
#include <istream>
#include <string>

namespace launchercore {

// Hash algorithms of the HASH command, as flags (a server announces a set of them).
enum class FtpHashKind : int { None = 0, Sha1 = 1, Sha256 = 2, Sha512 = 4, Md5 = 8, Crc = 16 };
constexpr FtpHashKind operator|(FtpHashKind a, FtpHashKind b) {
    return static_cast<FtpHashKind>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr FtpHashKind operator&(FtpHashKind a, FtpHashKind b) {
    return static_cast<FtpHashKind>(static_cast<int>(a) & static_cast<int>(b));
}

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
