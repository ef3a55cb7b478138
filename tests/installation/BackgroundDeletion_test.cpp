// ctest-labels: threaded
#include "launchercore/installation/BackgroundDeletion.h"

#include <gtest/gtest.h>

#include "launchercore/installation/PatchFileOps.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
namespace fs = std::filesystem;
using testsupport::WriteFile;

namespace {

// A discarded tree as a patch leaves it, with a read-only folder and file inside.
fs::path MakeTree(const fs::path& folder, int files) {
    for (int i = 0; i < files; ++i) WriteFile(folder / "Ed" / "data" / ("f" + std::to_string(i)), "x");
    fs::permissions(folder / "Ed" / "data" / "f0", fs::perms::owner_read);
    fs::permissions(folder / "Ed" / "data", fs::perms::owner_read | fs::perms::owner_exec);
    return folder;
}

}  // namespace

TEST(BackgroundDeletionTest, FoldersMovedInWhileItDeletesAreDeletedToo) {
    testsupport::TempDir dir{"background-deletion"};
    const fs::path trash = dir / "root" / "Backup.discard";
    BackgroundDeletion deletion;
    // Each round moves a tree into the trash and hands the trash over, racing the deletion of the
    // trees before it (and its removal of the emptied trash).
    for (int round = 0; round < 20; ++round) {
        const fs::path tree = MakeTree(dir / "root" / "Backup", 30);
        ASSERT_TRUE(PatchFileOps::MoveFolderInto(tree, trash));
        deletion.Delete(trash);
    }
    deletion.Wait();
    EXPECT_FALSE(fs::exists(trash));
    EXPECT_FALSE(fs::exists(dir / "root" / "Backup"));
    EXPECT_TRUE(fs::exists(dir / "root"));
}

TEST(BackgroundDeletionTest, EndingWaitsForTheDeletionAndAMissingTrashIsNothing) {
    testsupport::TempDir dir{"background-deletion"};
    const fs::path trash = dir / "trash";
    {
        BackgroundDeletion deletion;
        deletion.Wait();  // nothing handed over: returns at once
        deletion.Delete(dir / "missing");
        MakeTree(trash / "one", 200);
        deletion.Delete(trash);
    }
    EXPECT_FALSE(fs::exists(trash));
}
