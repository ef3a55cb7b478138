#include <gtest/gtest.h>

#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/PatchBackup.h"
#include "launchercore/installation/PatchFileOps.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {
// How the patch engine changes an installed file: a new file renamed over it, never in place.
void Replace(const fs::path& file, const std::string& content) {
    WriteFile(file.string() + ".new", content);
    fs::rename(file.string() + ".new", file);
}
}  // namespace

class PatchBackupTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"patch-backup"};
    fs::path root = dir / "root";
    PatchBackup backup{root, root / "Backup"};
};

TEST_F(PatchBackupTest, SavedOriginalsComeBackAfterReplaceAndRemove) {
    WriteFile(root / "Ed" / "bin" / "tool", "tool 1");
    WriteFile(root / "Ed" / "gone.txt", "gone 1");
    fs::permissions(root / "Ed" / "bin" / "tool", fs::perms(0755), fs::perm_options::replace);

    backup.SaveCopy(root / "Ed" / "bin" / "tool");
    Replace(root / "Ed" / "bin" / "tool", "tool 2");
    backup.SaveCopy(root / "Ed" / "bin" / "tool");  // a second save keeps the first original
    backup.MoveIn(root / "Ed" / "gone.txt");
    EXPECT_FALSE(fs::exists(root / "Ed" / "gone.txt"));
    EXPECT_THROW(backup.MoveIn(root / "Ed" / "never.txt"), FileNotFoundError);
    EXPECT_THROW(backup.SaveCopy(dir / "outside"), ArgumentError);

    WriteFile(root / "Ed" / "same.txt", "never replaced");
    backup.SaveCopy(root / "Ed" / "same.txt");

    auto saved = backup.SavedFiles();
    ASSERT_EQ(saved, (std::vector<fs::path>{root / "Backup" / "Ed" / "bin" / "tool", root / "Backup" / "Ed" / "gone.txt",
                                            root / "Backup" / "Ed" / "same.txt"}));
    // A leftover of an interrupted save is never restored.
    WriteFile(root / "Backup" / "Ed" / ("half" + std::string(PatchFileOps::TempSuffix)), "partial");
    EXPECT_EQ(backup.SavedFiles().size(), 3u);

    WriteFile(PatchFileOps::TempPathOf(root / "Ed" / "bin" / "tool"), "leftover");
    for (const auto& file : saved) backup.Restore(file);
    EXPECT_EQ(ReadFile(root / "Ed" / "bin" / "tool"), "tool 1");
    EXPECT_EQ(fs::status(root / "Ed" / "bin" / "tool").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(ReadFile(root / "Ed" / "gone.txt"), "gone 1");
    // A saved file that was never replaced is simply let go.
    EXPECT_EQ(ReadFile(root / "Ed" / "same.txt"), "never replaced");
    EXPECT_FALSE(fs::exists(PatchFileOps::TempPathOf(root / "Ed" / "bin" / "tool")));
    EXPECT_FALSE(backup.HasSavedFiles());
}

TEST_F(PatchBackupTest, FilesAndFoldersAPatchAddedAreRemovedAgain) {
    const fs::path ed = root / "Ed";
    WriteFile(ed / "kept.txt", "kept");
    WriteFile(ed / "data" / "old.bin", "old");
    backup.SaveCopy(ed / "kept.txt");
    backup.RecordAdded(ed / "new" / "sub" / "deep.bin");
    backup.RecordAdded(ed / "new" / "top.bin");
    backup.RecordAdded(ed / "data" / "added.bin");
    backup.RecordAdded(ed / "shared" / "added.bin");
    // What the patch then writes, with a leftover of an interrupted replacement.
    Replace(ed / "kept.txt", "patched");
    WriteFile(ed / "new" / "sub" / "deep.bin", "deep");
    WriteFile(ed / "new" / "top.bin", "top");
    WriteFile(ed / "data" / "added.bin", "added");
    WriteFile(PatchFileOps::TempPathOf(ed / "new" / "top.bin"), "partial");
    // A file that is no part of the patch in a folder the patch created: it and its folder stay.
    WriteFile(ed / "shared" / "foreign.txt", "someone else's");

    auto entries = backup.SavedFiles();
    // Added paths go first (a saved file may return where the patch made a folder), originals last.
    ASSERT_EQ(entries.back(), root / "Backup" / "Ed" / "kept.txt");
    for (const auto& entry : entries) backup.Restore(entry);

    EXPECT_EQ(ReadFile(ed / "kept.txt"), "kept");
    EXPECT_EQ(ReadFile(ed / "data" / "old.bin"), "old");
    EXPECT_FALSE(fs::exists(ed / "data" / "added.bin"));
    EXPECT_FALSE(fs::exists(ed / "new"));
    EXPECT_EQ(ReadFile(ed / "shared" / "foreign.txt"), "someone else's");
    EXPECT_FALSE(backup.HasSavedFiles());
}

TEST_F(PatchBackupTest, DiscardMovesTheTreeOutOfReach) {
    WriteFile(root / "Ed" / "a", "a");
    backup.SaveCopy(root / "Ed" / "a");
    backup.Discard();
    EXPECT_FALSE(fs::exists(root / "Backup"));
    EXPECT_TRUE(fs::exists(backup.DiscardFolder() / "Backup.0" / "Ed" / "a"));
    EXPECT_FALSE(backup.HasSavedFiles());
    // A second patch's discard goes beside the first one's, which may still be being deleted.
    backup.SaveCopy(root / "Ed" / "a");
    backup.Discard();
    EXPECT_TRUE(fs::exists(backup.DiscardFolder() / "Backup.0" / "Ed" / "a"));
    EXPECT_TRUE(fs::exists(backup.DiscardFolder() / "Backup.1" / "Ed" / "a"));
    backup.Discard();  // nothing saved: nothing to do
}

TEST_F(PatchBackupTest, RestoreFailureKeepsTheOriginalSaved) {
    WriteFile(root / "Ed" / "a", "a");
    backup.SaveCopy(root / "Ed" / "a");
    // The installed twin's folder has become a file: the original cannot go back.
    fs::remove_all(root / "Ed");
    WriteFile(root / "Ed", "blocker");
    EXPECT_THROW(backup.Restore(root / "Backup" / "Ed" / "a"), Error);
    EXPECT_EQ(ReadFile(root / "Backup" / "Ed" / "a"), "a");
}
