// What a session learns from the server's feature list; the session against real servers is in
// FtpSession_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "launchercore/publishing/ftp/FtpResponse.h"
#include "launchercore/publishing/ftp/FtpSession.h"

namespace launchercore {
namespace {

// Feeds hand-written feature replies to a fresh FtpSession, with no server or connection, and
// compares the two bit masks that ParseFeatures leaves behind. The rows show that names match in
// upper or lower case and that unknown names are passed over.
TEST(FtpSession, FeatureLinesSetFeatureBitsAndHashKinds) {
    struct Case {
        std::string info;
        int features;
        int hashKinds;
    };
    // In the second row the HASH line sets feature 0x400 and its list gives 2 | 8 | 16 = 26; in
    // the third, whirlpool adds no bit to 1 | 4.
    const Case cases[] = {
        {"211-Features:\n mlsd type*;size*;\n", 1, 0},
        {"211-Features:\n HASH SHA-256*;MD5;CRC\n", 0x400, 2 | 8 | 16},
        {"211-Features:\n hash sha-1;sha-512;whirlpool\n", 0x400, 1 | 4},
        {"211-Features:\n MD5\n", 0x800, 0},
        {"211-Features:\n XMD5\n", 0x1000, 0},
        {"211-Features:\n SIZE\n MDTM\n REST STREAM\n UTF8\n", 2 | 4 | 8 | 16, 0},
        {"211-Features:\n PRET\n MFMT\n MFCT\n MFF modify\n", 32 | 64 | 128 | 256, 0},
        {"211-Features:\n XCRC\n XSHA1\n XSHA256\n XSHA512\n", 0x2000 | 0x4000 | 0x8000 | 0x10000, 0},
        {"211-Features:\n TVFS\n EPRT\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        FtpSession session;
        session.ParseFeatures(FtpResponse{"211", "End", c.info});
        EXPECT_EQ(static_cast<int>(session.KnownFeatures()), c.features);
        EXPECT_EQ(static_cast<int>(session.KnownHashKinds()), c.hashKinds);
    }
}

}  // namespace
}  // namespace launchercore
