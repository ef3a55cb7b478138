/*
 * Computes digests of files and streams and converts them to and from text. Each public function
 * runs one of two read loops, for a path or for a stream, then encodes the digest as unpadded
 * Base64 or lowercase hexadecimal. Both loops restart the algorithm they are given, so earlier
 * input in it is dropped, and both read through the same per-thread block.
 */
#include "launchercore/foundation/HashUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/Crc32.h"
#include "launchercore/foundation/Errors.h"

namespace launchercore::HashUtil {
namespace {

// One block per thread, reused by every hash on that thread: whole installations are hashed
// file by file, and a fresh allocation per file would cost more than it saves.
constexpr size_t BlockSize = 256 * 1024;

// The span stays valid until the thread ends, but the next hash on the thread overwrites its
// contents. An algorithm must therefore use up a block inside Feed and not keep the span.
std::span<uint8_t> Block() {
    thread_local std::unique_ptr<uint8_t[]> block(new uint8_t[BlockSize]);
    return {block.get(), BlockSize};
}

// Owns one open descriptor. Copying is deleted because two owners would close the same number
// twice.
class FileDescriptor {
public:
    explicit FileDescriptor(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        // Throwing here means the destructor does not run, so a failed open is never closed.
        if (fd_ < 0) ThrowIoError("cannot open file to hash", file.string(), errno);
    }
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

std::vector<uint8_t> DigestFile(const std::filesystem::path& file, HashAlgorithm& algorithm) {
    FileDescriptor fd(file);
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    auto block = Block();
    algorithm.Initialize();
    for (;;) {
        // A read may return less than a full block; only 0 means the end of the file.
        ssize_t n = ::read(fd.Get(), block.data(), block.size());
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the same read is tried
            // again.
            if (errno == EINTR) continue;
            ThrowIoError("cannot read file to hash", file.string(), errno);
        }
        algorithm.Feed(block.first(static_cast<size_t>(n)));
    }
    return algorithm.Finish();
}

std::vector<uint8_t> DigestStream(std::istream& stream, HashAlgorithm& algorithm) {
    auto block = Block();
    algorithm.Initialize();
    while (stream) {
        stream.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and sets the fail state, yet gcount still reports
        // its bytes. A 600 KiB stream feeds 256, 256 and 88 KiB.
        algorithm.Feed(block.first(static_cast<size_t>(stream.gcount())));
    }
    // Reaching the end sets the fail bit too, so only the bad bit tells a real read error apart.
    if (stream.bad()) throw IoError("cannot read stream to hash");
    return algorithm.Finish();
}

std::string LowerHex(const std::vector<uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        // The high half goes first and zeros are kept: byte 0x0A gives "0a".
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

}  // namespace

std::string HashFileBase64(const std::filesystem::path& file, HashAlgorithm& algorithm) {
    return UnpaddedBase64(DigestFile(file, algorithm));
}

std::string UnpaddedBase64(const std::vector<uint8_t>& digest) {
    std::string text = Base64::Encode(digest);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::vector<uint8_t> DigestOfBase64(std::string_view text) {
    std::string padded(text);
    // Fills up to a multiple of four, which the decoder gets as padded Base64: 27 characters gain
    // one '=', 22 gain two, 28 none.
    padded.append((4 - padded.size() % 4) % 4, '=');
    return Base64::Decode(padded);
}

std::string Sha1FileBase64(const std::filesystem::path& file) {
    // The temporary owner lives until the full expression ends, so the reference holds for the
    // whole call.
    return HashFileBase64(file, *HashAlgorithm::CreateSha1());
}

std::string Md5FileBase64(const std::filesystem::path& file) {
    return HashFileBase64(file, *HashAlgorithm::CreateMd5());
}

std::string Crc32FileHex(const std::filesystem::path& file) {
    Crc32 crc;
    return LowerHex(DigestFile(file, crc));
}

std::string HashStreamBase64(std::istream& stream, HashAlgorithm& algorithm) {
    return UnpaddedBase64(DigestStream(stream, algorithm));
}

std::string Sha1StreamBase64(std::istream& stream) { return HashStreamBase64(stream, *HashAlgorithm::CreateSha1()); }

std::string Md5StreamBase64(std::istream& stream) { return HashStreamBase64(stream, *HashAlgorithm::CreateMd5()); }

std::string HashStreamHex(std::istream& stream, HashAlgorithm& algorithm) {
    return LowerHex(DigestStream(stream, algorithm));
}

std::string Crc32StreamHex(std::istream& stream) {
    Crc32 crc;
    return LowerHex(DigestStream(stream, crc));
}

}  // namespace launchercore::HashUtil
