/*
 * Compresses text into a zlib stream in one call and inflates it piece by piece, as the stream
 * does not say how long its text is. The Base64 functions only wrap these two.
 */
#include "launchercore/foundation/StringCompression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/Utf8.h"

namespace launchercore::StringCompression {

// Stops the build if the header's literal levels ever differ from zlib's own constants.
static_assert(DefaultLevel == Z_DEFAULT_COMPRESSION && BestLevel == Z_BEST_COMPRESSION);

std::vector<uint8_t> Compress(std::string_view text, int level) {
    if (level != DefaultLevel && (level < 0 || level > BestLevel))
        throw ArgumentOutOfRangeError("compression level must be 0 to 9 or the default");
    // The bound covers the worst case, so the output buffer cannot be too small. compress2 then
    // replaces size with the real length.
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> out(size);
    int rc = compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), level);
    if (rc != Z_OK) throw Error("zlib compression failed");
    out.resize(size);
    return out;
}

std::string CompressToBase64(std::string_view text, int level) { return Base64::Encode(Compress(text, level)); }

std::string Decompress(std::span<const uint8_t> bytes) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw Error("zlib decompression could not start");
    std::string out;
    char chunk[16384];
    zs.next_in = const_cast<Bytef*>(bytes.data());
    size_t remaining = bytes.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            // zlib counts input in a uInt, which can be narrower than size_t, so larger input is
            // handed over in portions.
            zs.avail_in = static_cast<uInt>(std::min<size_t>(remaining, std::numeric_limits<uInt>::max()));
            remaining -= zs.avail_in;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - zs.avail_out);
        // Each round offers fresh output space, so Z_BUF_ERROR with no input left means the stream
        // stops before its end mark.
        bool stalled = rc == Z_BUF_ERROR && zs.avail_in == 0 && remaining == 0;
        if ((rc != Z_OK && rc != Z_STREAM_END) || stalled) {
            // z_stream has no destructor, so its memory must be released before each throw.
            inflateEnd(&zs);
            throw FormatError(stalled ? "compressed text is truncated" : "compressed text is damaged");
        }
    }
    // inflate stops at the end mark and leaves what follows unread, either in avail_in or not yet
    // handed over.
    bool trailing = zs.avail_in != 0 || remaining != 0;
    inflateEnd(&zs);
    if (trailing) throw FormatError("compressed text has bytes after its end");
    return Utf8::Sanitize(out);
}

std::string DecompressFromBase64(std::string_view text) { return Decompress(Base64::Decode(text)); }

}  // namespace launchercore::StringCompression
