/*
 * Checks that FtpRemoteHash computes a digest over a stream or a file and compares it with the hex
 * text it holds, in either letter case. Matching text gives true and differing text false, whereas
 * a kind it cannot compute raises NotSupportedError and an absent file raises FileNotFoundError.
 */
#include "launchercore/publishing/ftp/FtpRemoteHash.h"

#include <gtest/gtest.h>

#include <sstream>

#include "launchercore/foundation/Errors.h"
#include "tests/support/TempDir.h"

namespace launchercore {
namespace {

TEST(FtpRemoteHash, VerifiesStreamsAndFiles) {
    const std::string data = "hello world\n";
    struct Case {
        FtpHashKind kind;
        std::string value;
        bool expected;
    };
    const Case cases[] = {
        {FtpHashKind::Sha1, "22596363b3de40b06f981fb85d82312e8c0ed511", true},
        {FtpHashKind::Sha256, "a948904f2f0f479b8f8197694b30184b0d2ed1c1cd2a1ec0fb85d299a192a447", true},
        {FtpHashKind::Sha256, "A948904F2F0F479B8F8197694B30184B0D2ED1C1CD2A1EC0FB85D299A192A447", true},
        {FtpHashKind::Md5, "6f5902ac237024bdd0c176cb93063dc4", true},
        {FtpHashKind::Sha512,
         "db3974a97f2407b7cae1ae637c0030687a11913274d578492558e39c16c017de84eacdc8c62fe34ee4e12b4b1428817f09b6a2760c3f8a664ceae94d2434a593",
         true},
        {FtpHashKind::Md5, "6f5902ac 237024bdd0c176cb93063dc4", false},
        {FtpHashKind::Md5, "00000000000000000000000000000000", false},
        {FtpHashKind::None, "6f5902ac237024bdd0c176cb93063dc4", false},
        {FtpHashKind::Md5, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case needs a fresh stream: hashing reads it to the end, so a shared one would leave
        // the next case without data.
        std::istringstream stream(data);
        EXPECT_EQ((FtpRemoteHash{c.kind, c.value}.Verify(stream)), c.expected);
    }
    std::istringstream stream(data);
    // Crc and a combination of two kinds throw, unlike None and an empty value in the table, which
    // merely fail to match.
    EXPECT_THROW((FtpRemoteHash{FtpHashKind::Crc, "abcd"}.Verify(stream)), NotSupportedError);
    EXPECT_THROW((FtpRemoteHash{FtpHashKind::Md5 | FtpHashKind::Sha1, "abcd"}.Verify(stream)), NotSupportedError);

    testsupport::TempDir dir;
    testsupport::WriteFile(dir.Path() / "f.txt", data);
    EXPECT_TRUE((FtpRemoteHash{FtpHashKind::Md5, "6f5902ac237024bdd0c176cb93063dc4"}.Verify(dir.Path() / "f.txt")));
    // A missing file is an error and not a mismatch, even with a value as short as "6f".
    EXPECT_THROW((FtpRemoteHash{FtpHashKind::Md5, "6f"}.Verify(dir.Path() / "missing")), FileNotFoundError);
}

}  // namespace
}  // namespace launchercore
