/*
 * Tests the file helpers against a real file system: atomic replacement and its file modes, whole
 * reads and writes, and the lookup and creation of user folders. Umask and EnvVar change state of
 * the whole process, so each puts the old value back when its scope ends. EntriesIn counts what a
 * folder holds, which is how the AtomicFile tests notice a temporary file that stayed or went.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"
#include "tests/support/TempDir.h"

using platform::AtomicFile;
using platform::FileMode;
using testsupport::ModeOf;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// The iterator skips "." and ".." but does return other dot files, so hidden temporary files are
// counted too.
size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Sets the process's umask for the life of the object.
class Umask {
public:
    // umask() sets the new mask and returns the old one, so a single call both applies and saves.
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    // A null value means unset. The old value is copied before setenv, which may invalidate the
    // pointer from getenv; the name is kept as a bare pointer and must outlive the object, as the
    // literals used here do.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    // An empty saved_ means the variable did not exist, which is restored by unsetting it and not
    // by setting it to "".
    ~EnvVar() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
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
    // A new ordinary file gets 0666 without the umask bits: 022 gives 0644, 002 gives 0664, 077
    // gives 0600. A replaced file's mode wins over the umask, so 0640 survives 077. Private gives
    // 0600 even with umask 0 or over a 0644 file.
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
            // chmod ignores the umask, so the old file has exactly the mode of the case.
            ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
        }
        {
            // The mask covers only the write; the checks and the next case's folder run under the
            // usual one.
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
        // Leaves scope without Commit, which must drop the half-written text and its temporary
        // file.
        AtomicFile dropped(file);
        dropped.Write("half");
    }
    EXPECT_EQ(testsupport::ReadFile(file), "before");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);

    // Commit(false) may create the file but not replace one. The error has to carry EEXIST and the
    // path the caller gave, not that of the temporary file.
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

    // A missing folder shows at construction, before anything is written.
    EXPECT_THROW(AtomicFile(dir / "missing" / "x"), fs::filesystem_error);
}

TEST(AtomicFile, RemovesWhatAWriteCutShortLeftAndNothingElse) {
    TempDir dir;
    const fs::path file = dir / "list";
    testsupport::WriteFile(file, "kept");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors, so AtomicFile cannot clean up
    // after itself.
    if (child == 0) {
        AtomicFile cut(file);
        cut.Write("half");
        _exit(0);  // as a kill would end it: the temporary file stays
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // The list and the child's temporary file; without this check the removal below could pass
    // with nothing to remove.
    ASSERT_EQ(EntriesIn(dir.Path()), 2u);
    // Names that only look like one of its temporary files.
    const std::vector<std::string> alike = {".list.abc", ".list.abcdefg", ".list.abc-ef", ".other.abcdef",
                                            "list.abcdef"};
    for (const std::string& name : alike) testsupport::WriteFile(dir / name, "not a temporary");
    // Both names end in six letters after ".list.", so here it is the kind of the entry that has
    // to protect it.
    fs::create_directory(dir / ".list.folder");
    fs::create_symlink(file, dir / ".list.linked");

    AtomicFile::RemoveLeftovers(file);
    EXPECT_EQ(testsupport::ReadFile(file), "kept");
    for (const std::string& name : alike) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir / ".list.folder"));
    EXPECT_TRUE(fs::is_symlink(dir / ".list.linked"));
    // 1 + 5 + 2 = 8: the list, the five similar names, the folder and the link. The child's file
    // is the one that is gone.
    EXPECT_EQ(EntriesIn(dir.Path()), 1 + alike.size() + 2);
}

TEST(FileIo, WholeReadsAndWritesSurviveShortTransfers) {
    // A pipe takes at most its buffer per write and gives back what it holds per read.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    platform::UniqueFd readEnd(ends[0]);
    platform::UniqueFd writeEnd(ends[1]);
    std::string sent(1 << 20, '\0');
    // The i / 251 term shifts the pattern, which would otherwise repeat every 256 bytes: byte 0 is
    // 0 but byte 256 is 1. A lost or swapped block therefore shows.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
    std::thread writer([&] {
        EXPECT_TRUE(platform::WriteAll(writeEnd.Get(), sent));
        // ReadAll reads until end of file, which a pipe reports only once its write end is closed.
        writeEnd.Close();
    });
    std::string received = "kept:";
    EXPECT_TRUE(platform::ReadAll(readEnd.Get(), received));
    writer.join();
    EXPECT_EQ(received, "kept:" + sent) << "ReadAll appends";

    TempDir dir;
    testsupport::WriteFile(dir / "file.bin", sent);
    std::string whole = "replaced";
    EXPECT_TRUE(platform::ReadFile(dir / "file.bin", whole));
    EXPECT_EQ(whole, sent);
    EXPECT_FALSE(platform::ReadFile(dir / "missing", whole));
    // errno is read right after the failed call, before another call can change it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(platform::ReadFile(dir.Path(), whole)) << "a folder is not a file";
    EXPECT_FALSE(platform::WriteAll(-1, "x")) << "errors answer false";
}

TEST(UserFolders, XdgVariablesCountOnlyAsAbsolutePaths) {
    EnvVar home("HOME", "/home/tester");
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/share", "/data/share"},
        {nullptr, "/home/tester/.local/share"},
        {"", "/home/tester/.local/share"},
        {"relative/share", "/home/tester/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EnvVar data("XDG_DATA_HOME", c.value);
        EXPECT_EQ(platform::UserFolders::Xdg("XDG_DATA_HOME", ".local/share"), fs::path(c.expected));
    }
    // Nested inside the first HOME setting: it is destroyed first and restores /home/tester, then
    // the outer object restores the original value.
    EnvVar relativeHome("HOME", "relative");
    auto fromAccount = platform::UserFolders::Home();
    ASSERT_TRUE(fromAccount.has_value()) << "a relative HOME falls back to the account's folder";
    // The account's folder differs between machines, so only its form can be checked.
    EXPECT_TRUE(fromAccount->is_absolute());
}

TEST(UserFolders, CreatesMissingFoldersPrivateAndLeavesExistingOnesAlone) {
    TempDir dir;
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0755), 0);
    platform::UserFolders::CreatePrivateFolders(dir / "shared" / "a" / "b");
    EXPECT_EQ(ModeOf(dir / "shared"), 0755u);
    EXPECT_EQ(ModeOf(dir / "shared" / "a"), 0700u);
    EXPECT_EQ(ModeOf(dir / "shared" / "a" / "b"), 0700u);

    // A regular file in the middle of the path makes creation fail; the error names the whole
    // requested path, not the part that stood in the way.
    testsupport::WriteFile(dir / "file", "x");
    try {
        platform::UserFolders::CreatePrivateFolders(dir / "file" / "below");
        ADD_FAILURE() << "a folder below a file was made";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), dir / "file" / "below");
    }
}
