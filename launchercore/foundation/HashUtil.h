#pragma once
// Hash texts of files and streams. SHA-1 and MD5 hash texts are Base64 of the digest without
// its '=' padding (27 and 22 characters), as the patch list and the manifests carry them; CRC-32
// hash texts are the 4 result bytes big-endian in lowercase hexadecimal.
// Files and streams are read in large reused blocks, never loaded whole.
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "launchercore/foundation/HashAlgorithm.h"

namespace launchercore::HashUtil {

// File variants throw FileNotFoundError, IoError for a file that cannot be read.
std::string Sha1FileBase64(const std::filesystem::path& file);
std::string Md5FileBase64(const std::filesystem::path& file);
std::string HashFileBase64(const std::filesystem::path& file, HashAlgorithm& algorithm);
std::string Crc32FileHex(const std::filesystem::path& file);

// Stream variants read from the current position to the end and leave the stream to the caller;
// a stream that fails while reading throws IoError.
std::string Sha1StreamBase64(std::istream& stream);
std::string Md5StreamBase64(std::istream& stream);
std::string HashStreamBase64(std::istream& stream, HashAlgorithm& algorithm);
std::string Crc32StreamHex(std::istream& stream);
// The digest of the rest of the stream in lowercase hexadecimal.
std::string HashStreamHex(std::istream& stream, HashAlgorithm& algorithm);

// The hash text of a SHA-1 or MD5 digest, and the digest a hash text stands for (FormatError
// for a text that is not one).
std::string UnpaddedBase64(const std::vector<uint8_t>& digest);
std::vector<uint8_t> DigestOfBase64(std::string_view text);

}  // namespace launchercore::HashUtil
