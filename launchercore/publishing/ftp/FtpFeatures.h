#pragma once
// What a server announces in its FEAT reply: its features, and the hash algorithms of its HASH
// command. The listing parsers and the session read them; nothing here talks to a server.
#include "launchercore/publishing/ftp/FtpResponse.h"

namespace launchercore {

// Features announced in the FEAT reply, as flags.
enum class FtpFeatures : int {
    None = 0,
    Mlsd = 1,
    Size = 2,
    Mdtm = 4,
    Rest = 8,
    Utf8 = 16,
    Pret = 32,
    Mfmt = 64,
    Mfct = 128,
    Mff = 256,
    Hash = 0x400,
    Md5 = 0x800,
    Xmd5 = 0x1000,
    Xcrc = 0x2000,
    Xsha1 = 0x4000,
    Xsha256 = 0x8000,
    Xsha512 = 0x10000,
};
constexpr FtpFeatures operator|(FtpFeatures a, FtpFeatures b) {
    return static_cast<FtpFeatures>(static_cast<int>(a) | static_cast<int>(b));
}

// Hash algorithms of the HASH command, as flags (a server announces a set of them).
enum class FtpHashKind : int { None = 0, Sha1 = 1, Sha256 = 2, Sha512 = 4, Md5 = 8, Crc = 16 };
constexpr FtpHashKind operator|(FtpHashKind a, FtpHashKind b) {
    return static_cast<FtpHashKind>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr FtpHashKind operator&(FtpHashKind a, FtpHashKind b) {
    return static_cast<FtpHashKind>(static_cast<int>(a) & static_cast<int>(b));
}

// Adds the features and hash kinds announced in the information lines of a FEAT reply; bits
// are only added, never cleared.
void FtpAddAnnouncedFeatures(const FtpResponse& reply, FtpFeatures& features, FtpHashKind& hashKinds);

}  // namespace launchercore
