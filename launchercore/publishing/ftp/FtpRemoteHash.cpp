/*
 * Checks local data against a digest reported by a server. Verify picks the algorithm for the
 * kind, hashes the stream and compares the two hexadecimal texts in upper case; the file overload
 * only opens the file and hands it on.
 */
#include "launchercore/publishing/ftp/FtpRemoteHash.h"

#include <fstream>
#include <memory>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/HashAlgorithm.h"
#include "launchercore/foundation/HashUtil.h"

namespace launchercore {
namespace {

std::unique_ptr<HashAlgorithm> AlgorithmOf(FtpHashKind kind) {
    switch (kind) {
    case FtpHashKind::Sha1: return HashAlgorithm::CreateSha1();
    case FtpHashKind::Sha256: return HashAlgorithm::CreateSha256();
    case FtpHashKind::Sha512: return HashAlgorithm::CreateSha512();
    case FtpHashKind::Md5: return HashAlgorithm::CreateMd5();
    // CRC has its own message; the default takes None and values that combine several flags, which
    // name no single algorithm.
    case FtpHashKind::Crc: throw NotSupportedError("CRC hashes cannot be verified");
    default: throw NotSupportedError("unsupported hash kind: " + std::to_string(static_cast<int>(kind)));
    }
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

bool FtpRemoteHash::Verify(std::istream& stream) const {
    if (!IsValid()) return false;
    auto algorithm = AlgorithmOf(Kind);
    return Upper(HashUtil::HashStreamHex(stream, *algorithm)) == Upper(Value);
}

bool FtpRemoteHash::Verify(const std::filesystem::path& file) const {
    // Binary mode matters on Windows, where text mode would turn CR LF into LF and change the
    // digest.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw FileNotFoundError("cannot open file to verify: " + file.string());
    return Verify(stream);
}

}  // namespace launchercore
