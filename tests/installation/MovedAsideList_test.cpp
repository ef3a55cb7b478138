/*
 * Checks that deleting by the moved-aside list removes the recorded files and leaves others alone.
 * The test records three paths through the list, then appends foreign names straight to the file
 * on disk, and one DeleteRecorded call has to cope with both. The list file itself must be gone
 * afterwards, so a second call finds nothing.
 */
#include <gtest/gtest.h>

#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/MovedAsideList.h"
#include "launchercore/installation/PatchEngine.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

TEST(MovedAsideList, DeletesExactlyTheRecordedFilesAndNothingTheListCouldNameElsewhere) {
    testsupport::TempDir dir{"moved-aside"};
    const fs::path root = dir / "root";
    const std::string suffix(PatchEngine::LockedFileSuffix);
    MovedAsideList list(root / "");  // a root given with a trailing separator
    // The / binds tighter than +=, so the suffix goes onto the full path. The line break in the
    // second name shows that an entry may hold one.
    const fs::path first = root / "Ed/bin/game" += suffix, second = root / "Ed/data/line\nbreak" += suffix;
    WriteFile(first, "held");
    WriteFile(second, "held");
    WriteFile(root / "Ed/other" += suffix, "not moved aside by the engine");
    list.Record(first);
    list.Record(second);
    list.Record(root / "Ed/never-moved" += suffix);  // recorded, then the move never happened
    EXPECT_EQ(list.Entries().size(), 3u);
    EXPECT_THROW(list.Record(dir / "outside" += suffix), ArgumentError);

    // Names the engine never records: outside the root, absolute, or not moved-aside names.
    WriteFile(dir / "outside" += suffix, "outside");
    WriteFile(root / "Ed/keep.txt", "kept");
    std::string text = ReadFile(list.Path());
    // Each name is appended with a closing NUL, like a recorded entry, and so gets past the check
    // in Record.
    for (const std::string& hostile : {"../outside" + suffix, (dir / "outside").string() + suffix, std::string("Ed/keep.txt"),
                                       "Ed\\..\\..\\outside" + suffix})
        text += hostile + '\0';
    WriteFile(list.Path(), text);

    list.DeleteRecorded();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(root / "Ed/other" += suffix));
    EXPECT_EQ(ReadFile(dir / "outside" += suffix), "outside");
    EXPECT_EQ(ReadFile(root / "Ed/keep.txt"), "kept");
    EXPECT_FALSE(fs::exists(list.Path())) << "the list goes with its last entry";
    list.DeleteRecorded();  // nothing listed: nothing to do
}
