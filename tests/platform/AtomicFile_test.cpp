/*
 * Checks in real temporary folders how AtomicFile replaces a file: the data goes into a temporary
 * file in the same folder, which takes the target's place only on commit. The tests read back the
 * content, the permission bits and the number of folder entries, the last to catch temporary files
 * left behind. A forked child that ends without cleaning up supplies a real leftover for
 * RemoveLeftovers.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "tests/support/TempDir.h"

using platform::AtomicFile;
using platform::FileMode;
using testsupport::ModeOf;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Names starting with a dot count too, so a hidden temporary file shows up in the number.
size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Sets the process's umask for the life of the object.
class Umask {
public:
    // umask() sets the new mask and returns the old one, which the destructor puts back. The mask
    // belongs to the whole process, so files created by other threads meanwhile would get it too.
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

}  // namespace

TEST(AtomicFile, GivesTheModeOfAnOrdinaryCreateKeepsAReplacedFilesModeAndKeepsPrivateFilesPrivate) {
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing;  // mode of a file already at the path
        FileMode mode;
        mode_t expected;
    };
    // A new ordinary file gets 0666 without the umask's bits: 0666 & ~022 = 0644, with 002 it is
    // 0664, with 077 0600. A replaced file's mode stays as it was whatever the umask, so 0640
    // survives 077. Private gives 0600 even where the umask is 0 or the old file was 0644.
    const Case cases[] = {
        {"new, umask 022", 022, std::nullopt, FileMode::Ordinary, 0644},
        {"new, umask 002", 002, std::nullopt, FileMode::Ordinary, 0664},
        {"new, umask 077", 077, std::nullopt, FileMode::Ordinary, 0600},
        {"replaces an executable", 022, 0755, FileMode::Ordinary, 0755},
        {"replaces a group file", 077, 0640, FileMode::Ordinary, 0640},
        {"private, new", 0, std::nullopt, FileMode::Private, 0600},
        {"private replaces a readable file", 022, 0644, FileMode::Private, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir / "data.txt";
        if (c.existing) {
            testsupport::WriteFile(file, "old");
            // chmod is not subject to the umask, so the old file has exactly the mode the case
            // names.
            ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
        }
        {
            Umask mask(c.umask);
            AtomicFile::WriteFile(file, "new", c.mode);
        }
        EXPECT_EQ(testsupport::ReadFile(file), "new");
        EXPECT_EQ(ModeOf(file), c.expected);
        EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "no temporary file is left behind";
    }
}

TEST(AtomicFile, TakesThePlaceOfTheFileOnlyWhenCommitted) {
    TempDir dir;
    fs::path file = dir / "list.txt";
    testsupport::WriteFile(file, "before");
    {
        // Leaves its scope without Commit, so the destructor must discard the temporary file.
        AtomicFile dropped(file);
        dropped.Write("half");
    }
    EXPECT_EQ(testsupport::ReadFile(file), "before");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);

    // Lives until the test ends, so its temporary file may still be in the folder; hence only the
    // content is checked after the refusal.
    AtomicFile refused(file);
    refused.Write("other");
    try {
        refused.Commit(false);
        ADD_FAILURE() << "an existing file was replaced";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
        EXPECT_EQ(e.path1(), file);
    }
    EXPECT_EQ(testsupport::ReadFile(file), "before");

    // The constructor itself fails when the target's folder does not exist, before anything is
    // written.
    EXPECT_THROW(AtomicFile(dir / "missing" / "x"), fs::filesystem_error);
}

TEST(AtomicFile, RemovesWhatAWriteCutShortLeftAndNothingElse) {
    TempDir dir;
    const fs::path file = dir / "list";
    testsupport::WriteFile(file, "kept");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile cut(file);
        cut.Write("half");
        // _exit runs no destructors. A normal return would let AtomicFile remove its temporary
        // file and the child's copy of TempDir act on the folder the parent still uses.
        _exit(0);  // as a kill would end it: the temporary file stays
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    ASSERT_EQ(EntriesIn(dir.Path()), 2u);
    // Names that only look like one of its temporary files; the last has the shape and length of
    // one, but another name before the letters.
    const std::vector<std::string> alike = {".list.abc", ".list.abcdefg", ".list.abc-ef", ".other.abcdef",
                                            "list.abcdef", ".data.abcdef"};
    for (const std::string& name : alike) testsupport::WriteFile(dir / name, "not a temporary");
    // "folder" and "linked" have six letters, like a real temporary name's ending, so only the
    // entry's type, a directory or a link, can spare these two.
    fs::create_directory(dir / ".list.folder");
    fs::create_symlink(file, dir / ".list.linked");

    AtomicFile::RemoveLeftovers(file);
    EXPECT_EQ(testsupport::ReadFile(file), "kept");
    for (const std::string& name : alike) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir / ".list.folder"));
    EXPECT_TRUE(fs::is_symlink(dir / ".list.linked"));
    // The kept file, six lookalikes, the directory and the link make 9; a tenth entry would be the
    // child's leftover.
    EXPECT_EQ(EntriesIn(dir.Path()), 1 + alike.size() + 2);
}
