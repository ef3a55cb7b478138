/*
 * Runs PatchFileOps on real files: replacing a file by delta or by copy, moving a folder into a
 * trash, and turning a relative path from outside into one that stays inside. The replacement
 * tests check the content and then search the folder for temporary files, after failed calls too.
 * Tests that touch the disk make their own temporary folder, so none depends on another or on
 * their order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launchercore/foundation/HashUtil.h"
#include "launchercore/installation/PatchFileOps.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "tests/installation/delta/DeltaFixtures.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

fs::perms Mode(const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; }

// Searches subfolders as well and stops at the first entry whose path ends in the temporary
// suffix.
bool HasTemporaries(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().string().ends_with(PatchFileOps::TempSuffix)) return true;
    }
    return false;
}

}  // namespace

TEST(PatchFileOpsTest, DeltaReplacesByRenameAndKeepsTheMode) {
    testsupport::TempDir dir{"patch-file-ops"};
    const std::string oldBytes = testsupport::RandomBytes(100000, 1);
    // Keeps bytes 0 to 49999, puts 8 new bytes in place of the next 10000 and keeps the last
    // 40000, which gives 90008 bytes. The kept tail thus moves to another offset.
    std::string newBytes = oldBytes.substr(0, 50000) + "inserted" + oldBytes.substr(60000);
    WriteFile(dir / "game", oldBytes);
    WriteFile(dir / "new", newBytes);
    deltatest::WriteDelta(dir / "game", dir / "new", dir / "game.delta");
    // An uncommon mode, so a freshly created file is unlikely to have it by chance.
    fs::permissions(dir / "game", fs::perms(0751), fs::perm_options::replace);

    // A running program keeps the file it opened: the new content arrives under a new inode.
    struct stat before {};
    ASSERT_EQ(::stat((dir / "game").c_str(), &before), 0);
    const std::string hash = PatchFileOps::ApplyDelta(dir / "game", dir / "game.delta");
    struct stat after {};
    ASSERT_EQ(::stat((dir / "game").c_str(), &after), 0);

    EXPECT_EQ(ReadFile(dir / "game"), newBytes);
    // Until the rename the old and the new file exist side by side, so their inode numbers cannot
    // coincide. Writing into the old file would keep the number.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(hash, HashUtil::Sha1FileBase64(dir / "new")) << "the hash of what was written";
    EXPECT_EQ(Mode(dir / "game"), fs::perms(0751));
    EXPECT_FALSE(HasTemporaries(dir.Path()));
}

TEST(PatchFileOpsTest, CorruptDeltaLeavesTheTargetUntouched) {
    testsupport::TempDir dir{"patch-file-ops"};
    WriteFile(dir / "data.bin", "original");
    WriteFile(dir / "data.bin.delta", "not a delta file at all");
    EXPECT_THROW(PatchFileOps::ApplyDelta(dir / "data.bin", dir / "data.bin.delta"), Error);
    EXPECT_EQ(ReadFile(dir / "data.bin"), "original");
    EXPECT_FALSE(HasTemporaries(dir.Path()));
}

TEST(PatchFileOpsTest, ReplaceWithCopyUsesTheReplacedFilesModeAndStripsSetId) {
    testsupport::TempDir dir{"patch-file-ops"};
    WriteFile(dir / "source", "new");
    WriteFile(dir / "target", "old");
    fs::permissions(dir / "source", fs::perms(06755), fs::perm_options::replace);
    fs::permissions(dir / "target", fs::perms(0700), fs::perm_options::replace);

    // The mode is an argument, so it is worked out before the copy starts, while the old target is
    // still there to be asked.
    PatchFileOps::ReplaceWithCopy(dir / "source", dir / "target",
                                  PatchFileOps::ReplacementMode(dir / "target", dir / "source"));
    EXPECT_EQ(ReadFile(dir / "target"), "new");
    // The replaced file's 0700 wins over the source's 0755.
    EXPECT_EQ(Mode(dir / "target"), fs::perms(0700));

    // A new file takes the source's mode without the set-id bits.
    PatchFileOps::ReplaceWithCopy(dir / "source", dir / "added",
                                  PatchFileOps::ReplacementMode(dir / "added", dir / "source"));
    EXPECT_EQ(Mode(dir / "added"), fs::perms(0755));

    // A source that cannot be read leaves the target and no temporary file.
    EXPECT_THROW(PatchFileOps::ReplaceWithCopy(dir / "missing", dir / "target", fs::perms(0644)), FileNotFoundError);
    // Still the content from the first copy above.
    EXPECT_EQ(ReadFile(dir / "target"), "new");
    EXPECT_FALSE(HasTemporaries(dir.Path()));
}

TEST(PatchFileOpsTest, FolderMovedIntoATrashTakesAFreeNameAndNeverReplacesContent) {
    testsupport::TempDir dir{"patch-file-ops"};
    const fs::path trash = dir / "trash";
    WriteFile(trash / "Backup.0" / "kept", "earlier");
    fs::create_directories(trash / "Backup.1");  // empty: may be taken over
    WriteFile(dir / "Backup" / "a", "a");
    WriteFile(dir / "Download" / "b", "b");

    // Backup.0 holds a file and is passed over; Backup.1 is empty and gets used.
    EXPECT_EQ(PatchFileOps::MoveFolderInto(dir / "Backup", trash), trash / "Backup.1");
    // A trailing slash leaves a path's last component empty, yet the folder's name must still be
    // found. Numbering starts at 0 for each name.
    EXPECT_EQ(PatchFileOps::MoveFolderInto(dir / "Download/", trash), trash / "Download.0");
    EXPECT_EQ(ReadFile(trash / "Backup.0" / "kept"), "earlier");
    EXPECT_EQ(ReadFile(trash / "Backup.1" / "a"), "a");
    EXPECT_EQ(ReadFile(trash / "Download.0" / "b"), "b");
    EXPECT_FALSE(fs::exists(dir / "Backup"));
    // The folder was moved away above; a missing source gives no value instead of an exception.
    EXPECT_EQ(PatchFileOps::MoveFolderInto(dir / "Backup", trash), std::nullopt);
}

TEST(PatchFileOpsTest, ConfinedRelativeRefusesEveryWayOut) {
    // Backslashes separate parts just as slashes do. A "." or ".." part is refused wherever it
    // stands, even in "a/./b", which would stay inside; so is a path with no parts at all.
    for (const char* bad : {"", "/etc/passwd", "\\x", "../x", "a/../../x", "a\\..\\x", "a/./b", ".", "a/..", "//"}) {
        EXPECT_FALSE(PatchFileOps::ConfinedRelative(bad)) << bad;
    }
    EXPECT_EQ(PatchFileOps::ConfinedRelative("a/b\\c.txt"), fs::path("a/b/c.txt"));
    // Empty parts are dropped. The trailing slash matters here, since fs::path treats "a/b/" and
    // "a/b" as different.
    EXPECT_EQ(PatchFileOps::ConfinedRelative("a//b/"), fs::path("a/b"));
    // Only a whole part equal to ".." is refused, not a name that begins with two dots.
    EXPECT_EQ(PatchFileOps::ConfinedRelative("..data/x"), fs::path("..data/x"));
}
