/*
 * Checks SHA-1, MD5 and CRC-32 texts of files and streams, first against fixed values and then
 * against a hash fed with the same data in one piece. Large input covers reading in several
 * blocks, and the last test covers files that cannot be read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>

#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/HashUtil.h"
#include "tests/support/TempDir.h"

using namespace launchercore;

namespace {

// The span only borrows the characters, so the string must outlive it.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Data that spans several read blocks and does not end on a block boundary.
std::string LargeData() {
    // 798777 bytes from a fixed start value, so each run hashes the same data. The top byte is
    // used because the low bits of such a generator repeat after short periods.
    std::string data(3 * 256 * 1024 + 12345, '\0');
    uint32_t x = 1;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

}  // namespace

TEST(HashUtil, KnownHashTextsOfFilesAndStreams) {
    testsupport::TempDir dir;
    struct Case {
        std::string content, sha1, md5, crc;
    };
    // The Base64 texts carry no '=' padding: 20 bytes of SHA-1 give 27 characters and 16 bytes of
    // MD5 give 22. The CRC is eight lower-case hex digits, leading zeros kept.
    for (const Case& c : {Case{"", "2jmj7l5rSw0yVb/vlWAYkK/YBwk", "1B2M2Y8AsgTpgAmY7PhCfg", "00000000"},
                          Case{"abc", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0", "kAFQmDzST7DWlj99KOF/cg", "352441c2"},
                          Case{"123456789", "98O8HYCOBHMq32eZZczDTKeuNEE", "JfnnlDI7RTiF9RgfG2JNCw", "cbf43926"}}) {
        auto file = dir / "data";
        testsupport::WriteFile(file, c.content);
        EXPECT_EQ(HashUtil::Sha1FileBase64(file), c.sha1);
        EXPECT_EQ(HashUtil::Md5FileBase64(file), c.md5);
        EXPECT_EQ(HashUtil::Crc32FileHex(file), c.crc);

        // One stream for each algorithm, as hashing reads a stream to its end.
        std::istringstream s1(c.content), s2(c.content), s3(c.content);
        EXPECT_EQ(HashUtil::Sha1StreamBase64(s1), c.sha1);
        EXPECT_EQ(HashUtil::Md5StreamBase64(s2), c.md5);
        EXPECT_EQ(HashUtil::Crc32StreamHex(s3), c.crc);
    }
}

TEST(HashUtil, LargeFilesAndStreamsHashLikeOneBlock) {
    testsupport::TempDir dir;
    std::string data = LargeData();
    testsupport::WriteFile(dir / "large", data);

    auto sha1 = HashAlgorithm::CreateSha1();
    sha1->Feed(Bytes(data));
    std::string expected = Base64::Encode(sha1->Finish());
    expected.resize(27);  // drops the one '='
    EXPECT_EQ(HashUtil::Sha1FileBase64(dir / "large"), expected);
    // The same object is used again after Finish, so it has to start afresh; leftover state would
    // change this hash and the one of the tail below.
    EXPECT_EQ(HashUtil::HashFileBase64(dir / "large", *sha1), expected);

    std::istringstream stream(data);
    EXPECT_EQ(HashUtil::Sha1StreamBase64(stream), expected);

    // A stream is hashed from where it stands.
    std::istringstream positioned(data);
    positioned.seekg(1000);
    sha1->Feed(Bytes(data).subspan(1000));
    std::string tail = Base64::Encode(sha1->Finish());
    // The helper drops the padding that Base64::Encode writes, so it is put back for the
    // comparison.
    EXPECT_EQ(HashUtil::HashStreamBase64(positioned, *sha1) + "=", tail);
}

TEST(HashUtil, MissingOrUnreadableFilesAreErrors) {
    testsupport::TempDir dir;
    EXPECT_THROW(HashUtil::Sha1FileBase64(dir / "missing"), FileNotFoundError);
    EXPECT_THROW(HashUtil::Crc32FileHex(dir / "missing"), FileNotFoundError);
    EXPECT_THROW(HashUtil::Md5FileBase64(dir.Path()), IoError);  // a folder

    // A read-only file hashes like any other.
    testsupport::WriteFile(dir / "ro", "123456789");
    ::chmod((dir / "ro").c_str(), 0444);
    EXPECT_EQ(HashUtil::Crc32FileHex(dir / "ro"), "cbf43926");
}
