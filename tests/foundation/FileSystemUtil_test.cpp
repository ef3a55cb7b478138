/*
 * Runs the file and folder functions of FileSystemUtil against real folders: deleting, listing,
 * copying, moving, lock probing, folder creation and desktop links. Each test builds a tree in its
 * own TempDir, calls the function, then compares both the answer or exception type and what is
 * left on disk, so a refusal that still changed something is caught. The tests share no state and
 * can run in any order. Two of them depend on the machine, one on immutable files and one on a
 * second file system at /dev/shm, and skip themselves where that is lacking.
 */
#include "launchercore/foundation/FileSystemUtil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// Sorted because directory iteration has no fixed order, while the expected lists are compared
// element by element. lexically_relative works on the text alone, so a symbolic link keeps its own
// name instead of being resolved.
std::vector<std::string> Names(const std::vector<fs::path>& paths, const fs::path& base) {
    std::vector<std::string> names;
    for (const auto& p : paths) names.push_back(p.lexically_relative(base).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files left in a folder besides the expected ones (for example temporary files).
size_t EntryCount(const fs::path& folder) {
    // Counts direct entries of every kind, folders and links included, and does not descend.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Keeps whatever a test logs inside that test's own folder; the other paths stay as the
// constructor derived them.
InstallConfig ConfigLoggingTo(const fs::path& logFile) {
    InstallConfig config("Tavrin");
    config.LogFile = logFile;
    return config;
}

// A child process that runs `program args...`; killed and reaped when the object goes away.
class Child {
public:
    // args is taken by value because posix_spawn wants writable char pointers, and argv points
    // into these strings, which live until the call is over. The first element is used as the
    // program path as it stands, without a search of PATH, so the list must not be empty.
    explicit Child(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // The argument array has to end with a null pointer, since no length is passed.
        argv.push_back(nullptr);
        // posix_spawn returns an error number instead of setting errno and leaves the pid
        // unspecified on failure, hence the reset to -1.
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Child() {
        // The test for a positive pid matters: kill with -1 would signal every process this user
        // may signal. The wait after the kill keeps the child from staying behind as a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // With WNOHANG, waitpid answers 0 only while the child is still running. Once it has ended,
    // the call reaps it and returns its pid, so the result is false.
    bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    // Stays -1 when nothing was spawned.
    pid_t pid_ = -1;
};

}  // namespace

// The answer is not simply "the file is gone": a missing file counts as deleted if its folder
// exists, but as a failure if the folder is missing too. That is why the table keeps the answer
// and the state on disk in separate columns.
TEST(FileSystemUtilDelete, DeleteFileAnswersByCase) {
    TempDir dir;
    WriteFile(dir / "plain.txt", "x");
    WriteFile(dir / "readonly.txt", "x");
    ::chmod((dir / "readonly.txt").c_str(), 0444);
    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        fs::path path;
        bool expected;
        // Whether something exists at the path after the call, whatever the answer was.
        bool remains;
    };
    for (const Case& c : {
             Case{"existing file", dir / "plain.txt", true, false},
             Case{"missing file in an existing folder", dir / "missing.txt", true, false},
             Case{"file in a missing folder", dir / "nofolder" / "x.txt", false, false},
             Case{"path below a regular file", dir / "readonly.txt" / "x", false, false},
             Case{"read-only file", dir / "readonly.txt", false, true},
             Case{"a folder", dir / "folder", false, true},
             Case{"an empty path", fs::path(), false, false},
         }) {
        EXPECT_EQ(FileSystemUtil::DeleteFile(c.path), c.expected) << c.name;
        // fs::exists reports a path below a regular file, and the empty path, as not found instead
        // of throwing, so these cases need no special handling.
        EXPECT_EQ(fs::exists(c.path), c.remains) << c.name;
    }
    // The retrying form gives the same answers and never raises.
    EXPECT_FALSE(FileSystemUtil::TryDeleteFile(dir / "readonly.txt"));
    EXPECT_FALSE(FileSystemUtil::TryDeleteFile(dir / "readonly.txt" / "x"));
    EXPECT_TRUE(fs::exists(dir / "readonly.txt"));
}

TEST(FileSystemUtilDelete, ClearDirectoryRemovesReadOnlyTreesAndNeverFollowsLinks) {
    TempDir dir;
    fs::path target = dir / "target";
    // WriteFile is relied on to create the missing parent folders; target itself comes into being
    // here.
    WriteFile(target / "a.txt", "a");
    WriteFile(target / "deep" / "deeper" / "b.txt", "b");
    WriteFile(dir / "outside" / "keep.txt", "keep");
    // Both links lead out of the tree, one to a folder and one to a file. If clearing followed
    // either of them, keep.txt would suffer, which the check on its content would show.
    fs::create_directory_symlink(dir / "outside", target / "deep" / "link-to-outside");
    fs::create_symlink(dir / "outside" / "keep.txt", target / "file-link");
    ::chmod((target / "a.txt").c_str(), 0444);
    ::chmod((target / "deep" / "deeper" / "b.txt").c_str(), 0444);
    ::chmod((target / "deep" / "deeper").c_str(), 0555);
    ::chmod((target / "deep").c_str(), 0555);
    ::chmod(target.c_str(), 0550);

    // The modes were lowered only after the tree was complete, because an ordinary user cannot add
    // entries to a folder without its write bit. For the same reason the clearing has to get past
    // 0555 and 0550 folders to remove what they hold.
    FileSystemUtil::ClearDirectory(target);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0550)) << "the kept folder keeps its mode";
    ::chmod(target.c_str(), 0755);
    EXPECT_TRUE(FileSystemUtil::IsDirectoryEmpty(target));
    EXPECT_EQ(ReadFile(dir / "outside" / "keep.txt"), "keep");

    // Refills the emptied folder for the second half, where the folder itself must go as well,
    // with a subfolder that is again not writable.
    WriteFile(target / "sub" / "c.txt", "c");
    ::chmod((target / "sub").c_str(), 0500);
    // The trailing slash is deliberate: it must not change which folder is meant.
    EXPECT_TRUE(FileSystemUtil::DeleteDirectory(target.string() + "/"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ReadFile(dir / "outside" / "keep.txt"), "keep");
}

// A file that cannot be deleted (immutable) stops nothing else: every other entry goes, around
// it and after it, and then the deletion raises the kind of that failure naming the file.
TEST(FileSystemUtilDelete, TreeDeletionGoesOnPastAnEntryItCannotDeleteThenRaisesIt) {
    TempDir dir;
    const fs::path tree = dir / "tree";
    // The names put entries before, beside, below and after the undeletable file, so stopping
    // early would leave at least one of them behind. Each file holds its own name as content.
    for (const char* file : {"a.txt", "Data/kept.dat", "Data/other.dat", "Data/deep/b.txt", "z/c.txt", "version.dat"})
        WriteFile(tree / file, file);
    // Declared after dir and therefore destroyed before it. Keep this order, as a file that is
    // still immutable cannot be removed along with its folder.
    testsupport::ImmutableFile kept(tree / "Data" / "kept.dat");
    if (!kept.Effective()) GTEST_SKIP() << "this file system has no immutable attribute (tmpfs has none)";
    // A try block instead of EXPECT_THROW, because the message has to be examined too. An
    // exception of an unrelated type is not caught here and fails the test.
    try {
        FileSystemUtil::DeleteTree(tree);
        ADD_FAILURE() << "the tree was deleted whole";
    } catch (const AccessDeniedError& e) {
        EXPECT_NE(std::string(e.what()).find((tree / "Data" / "kept.dat").string()), std::string::npos) << e.what();
    }
    std::vector<std::string> left;
    // The iterator yields folders as well as files, so an emptied Data/deep or z left standing
    // would show up. Data itself remains only because it still holds kept.dat.
    for (const auto& entry : fs::recursive_directory_iterator(tree)) left.push_back(entry.path().lexically_relative(tree).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Data", "Data/kept.dat"}));
}

TEST(FileSystemUtilDelete, TreeOperationsOnMissingOrWrongPathsRaise) {
    TempDir dir;
    WriteFile(dir / "file.txt", "x");
    // Three ways not to be a folder: nothing there, a regular file, and a path that runs through a
    // regular file. All must raise the same type.
    for (const fs::path& bad : {dir / "missing", dir / "file.txt", dir / "file.txt" / "below"}) {
        EXPECT_THROW(FileSystemUtil::ClearDirectory(bad), DirectoryNotFoundError) << bad;
        EXPECT_THROW(FileSystemUtil::DeleteTree(bad), DirectoryNotFoundError) << bad;
        EXPECT_THROW(FileSystemUtil::IsDirectoryEmpty(bad), DirectoryNotFoundError) << bad;
    }
    // DeleteTree was given this file as its root and must not have removed it.
    EXPECT_EQ(ReadFile(dir / "file.txt"), "x");
}

TEST(FileSystemUtilDelete, DeleteFilesTakesOnlyMatchingFilesOfTheTree) {
    TempDir dir;
    WriteFile(dir / "a.tmp", "");
    WriteFile(dir / "a.txt", "");
    WriteFile(dir / "sub" / "b.tmp", "");
    // The pattern has no folder part yet applies at every depth: sub/b.tmp goes as well as a.tmp.
    FileSystemUtil::DeleteFiles(dir.Path(), "*.tmp");
    EXPECT_EQ(Names(FileSystemUtil::ListFiles(dir.Path()), dir.Path()), std::vector<std::string>{"a.txt"});
}

TEST(FileSystemUtilListing, ListsFilesByPatternAndScopeWithoutFollowingFolderLinks) {
    TempDir dir;
    fs::path root = dir / "root";
    WriteFile(root / "a.txt", "");
    WriteFile(root / "b.log", "");
    WriteFile(root / "sub" / "c.txt", "");
    WriteFile(root / "sub" / "inner" / "d.txt", "");
    WriteFile(dir / "outside" / "e.txt", "");
    // A link to a folder is neither listed nor entered, so outside/e.txt must appear in none of
    // the lists below.
    fs::create_directory_symlink(dir / "outside", root / "folder-link");
    // A link to a file counts as a file and is matched by its own name: it points to b.log but is
    // found by *.txt.
    fs::create_symlink(root / "b.log", root / "file-link.txt");

    EXPECT_EQ(Names(FileSystemUtil::ListFiles(root), root),
              (std::vector<std::string>{"a.txt", "b.log", "file-link.txt", "sub/c.txt", "sub/inner/d.txt"}));
    // A trailing slash on the root must not disturb the returned paths, which are still made
    // relative to root without it.
    EXPECT_EQ(Names(FileSystemUtil::ListFiles(root.string() + "/", "*.txt"), root),
              (std::vector<std::string>{"a.txt", "file-link.txt", "sub/c.txt", "sub/inner/d.txt"}));
    EXPECT_EQ(
        Names(FileSystemUtil::ListFiles(root, "*.txt", FileSystemUtil::SearchScope::TopLevelOnly), root),
        (std::vector<std::string>{"a.txt", "file-link.txt"}));
    // Only direct subfolders are given: sub/inner is left out, and so is the folder link.
    EXPECT_EQ(Names(FileSystemUtil::ListSubfolders(root), root), std::vector<std::string>{"sub"});
    EXPECT_THROW(FileSystemUtil::ListFiles(dir / "missing"), DirectoryNotFoundError);

    EXPECT_FALSE(FileSystemUtil::IsDirectoryEmpty(root / "sub"));
    fs::create_directory(root / "empty");
    EXPECT_TRUE(FileSystemUtil::IsDirectoryEmpty(root / "empty"));
    // Unlike the listings, the existence test follows a link and judges its target.
    EXPECT_TRUE(FileSystemUtil::DirectoryExists(root / "folder-link"));
    EXPECT_FALSE(FileSystemUtil::DirectoryExists(root / "a.txt"));
    EXPECT_TRUE(FileSystemUtil::FileExists(root / "a.txt"));
    EXPECT_FALSE(FileSystemUtil::FileExists(root / "sub"));
    EXPECT_FALSE(FileSystemUtil::FileExists(root / "missing"));
}

TEST(FileSystemUtilFiles, CopyFileRefusesOrReplacesAndKeepsModeBits) {
    TempDir dir;
    WriteFile(dir / "src" / "tool", "new content");
    ::chmod((dir / "src" / "tool").c_str(), 0755);
    // The old copy differs in content and mode, so the checks can tell what came from the source.
    WriteFile(dir / "dst" / "tool", "old");
    ::chmod((dir / "dst" / "tool").c_str(), 0600);

    // A refused copy has to leave the existing file as it was, not truncated.
    EXPECT_THROW(FileSystemUtil::CopyFile(dir / "src" / "tool", dir / "dst" / "tool", false), IoError);
    EXPECT_EQ(ReadFile(dir / "dst" / "tool"), "old");

    FileSystemUtil::CopyFile(dir / "src" / "tool", dir / "dst" / "tool", true);
    EXPECT_EQ(ReadFile(dir / "dst" / "tool"), "new content");
    // The source's 0755 replaces the 0600 the destination had; the modification time is carried
    // over too.
    EXPECT_EQ(ModeOf(dir / "dst" / "tool"), 0755u);
    EXPECT_EQ(fs::last_write_time(dir / "dst" / "tool"), fs::last_write_time(dir / "src" / "tool"));

    FileSystemUtil::CopyFile(dir / "src" / "tool", dir / "dst" / "fresh", false);
    EXPECT_EQ(ReadFile(dir / "dst" / "fresh"), "new content");
    EXPECT_EQ(EntryCount(dir / "dst"), 2u) << "no temporary file is left behind";

    // Allowing replacement does not excuse a missing source, and a missing destination folder is
    // an error rather than being created. Neither failure may add an entry to dst.
    EXPECT_THROW(FileSystemUtil::CopyFile(dir / "src" / "missing", dir / "dst" / "x", true),
                 FileNotFoundError);
    EXPECT_THROW(FileSystemUtil::CopyFile(dir / "src" / "tool", dir / "nofolder" / "x", true), IoError);
    EXPECT_EQ(EntryCount(dir / "dst"), 2u);
}

// Linux refuses to open the file of a running program for writing, so the copy cannot write into
// the old file. It has to put a new file under the same name while the child goes on running from
// the old one.
TEST(FileSystemUtilFiles, OverwritesARunningExecutable) {
    TempDir dir;
    fs::path program = dir / "program";
    FileSystemUtil::CopyFile("/bin/sleep", program, false);
    // The sleep only has to outlast the test; the destructor ends it early.
    Child child({program.string(), "30"});
    ASSERT_TRUE(child.Running());
    EXPECT_TRUE(FileSystemUtil::IsFileLocked(program)) << "a running program cannot be opened for writing";

    FileSystemUtil::CopyFile("/bin/true", program, true);
    EXPECT_EQ(ReadFile(program), ReadFile("/bin/true"));
    EXPECT_TRUE(child.Running());
    // 0100 is the owner's execute bit, without which the replaced program could not be started.
    EXPECT_NE(ModeOf(program) & 0100, 0u);
    // The name now stands for a new file that no process is running, so it can be opened for
    // writing although the child is still alive.
    EXPECT_FALSE(FileSystemUtil::IsFileLocked(program));
}

TEST(FileSystemUtilFiles, MoveOntoAnExistingFileIsRefusedAndChangesNothing) {
    TempDir dir;
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "b.txt", "b");
    // Needs an explicit check in the move, because a plain POSIX rename would silently replace
    // b.txt.
    EXPECT_THROW(FileSystemUtil::MoveFile(dir / "a.txt", dir / "b.txt"), IoError);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "a");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "b");

    FileSystemUtil::MoveFile(dir / "a.txt", dir / "sub-less-c.txt");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_EQ(ReadFile(dir / "sub-less-c.txt"), "a");
    // The move just before took a.txt away, so the source is now missing.
    EXPECT_THROW(FileSystemUtil::MoveFile(dir / "a.txt", dir / "d.txt"), FileNotFoundError);

    // The second argument is a bare name, and the file stays in its folder. A name with a folder
    // part, such as ../escape.txt below, is refused as a bad argument instead of moving the file
    // elsewhere.
    FileSystemUtil::RenameFile(dir / "sub-less-c.txt", "renamed.txt");
    EXPECT_EQ(ReadFile(dir / "renamed.txt"), "a");
    EXPECT_THROW(FileSystemUtil::RenameFile(dir / "renamed.txt", "b.txt"), IoError);
    EXPECT_THROW(FileSystemUtil::RenameFile(dir / "renamed.txt", "../escape.txt"), ArgumentError);
    EXPECT_EQ(ReadFile(dir / "renamed.txt"), "a");
}

TEST(FileSystemUtilFiles, MovesAcrossFileSystems) {
    TempDir dir;
    struct stat here {
    }, shm{};
    // A rename works only within one file system, so the test means something only if the device
    // numbers differ; the move must then copy the content and delete the source.
    if (::stat(dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/dev/shm/lc-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fs::path other = pattern;
    WriteFile(other / "moved.bin", "payload");
    WriteFile(dir / "taken.bin", "taken");
    // The refusal to overwrite must hold on this path as well.
    EXPECT_THROW(FileSystemUtil::MoveFile(other / "moved.bin", dir / "taken.bin"), IoError);
    EXPECT_EQ(ReadFile(dir / "taken.bin"), "taken");
    FileSystemUtil::MoveFile(other / "moved.bin", dir / "moved.bin");
    EXPECT_EQ(ReadFile(dir / "moved.bin"), "payload");
    EXPECT_FALSE(fs::exists(other / "moved.bin"));
    // This folder lies outside dir, so TempDir does not remove it.
    fs::remove_all(other);
}

TEST(FileSystemUtilFiles, CreateFileIfMissingAndCombineFileName) {
    TempDir dir;
    FileSystemUtil::CreateFileIfMissing(dir / "new.txt");
    EXPECT_EQ(ReadFile(dir / "new.txt"), "");
    WriteFile(dir / "old.txt", "kept");
    // An existing file must be neither truncated nor reported as an error.
    FileSystemUtil::CreateFileIfMissing(dir / "old.txt");
    EXPECT_EQ(ReadFile(dir / "old.txt"), "kept");
    EXPECT_THROW(FileSystemUtil::CreateFileIfMissing(dir / "nofolder" / "x.txt"), IoError);
    fs::create_directory(dir / "folder");
    // A folder of that name does not count as the file being there already.
    EXPECT_THROW(FileSystemUtil::CreateFileIfMissing(dir / "folder"), IoError);
    // Only the last part of the second path is used: /c/d is dropped and e.txt is joined to /a/b.
    EXPECT_EQ(FileSystemUtil::CombineFileName("/a/b", "/c/d/e.txt"), fs::path("/a/b/e.txt"));
}

TEST(FileSystemUtilFiles, IsFileLockedWhileAnotherProcessHoldsAnExclusiveLock) {
    TempDir dir;
    fs::path file = dir / "locked.bin";
    WriteFile(file, "x");
    EXPECT_FALSE(FileSystemUtil::IsFileLocked(file));
    // True means "cannot be had for writing", not only "locked by someone": a missing file and a
    // folder also answer true.
    EXPECT_TRUE(FileSystemUtil::IsFileLocked(dir / "missing.bin"));
    EXPECT_TRUE(FileSystemUtil::IsFileLocked(dir.Path())) << "a folder cannot be opened for writing";

    // An exclusive lock must be reported, while a shared one must not.
    for (int operation : {LOCK_EX, LOCK_SH}) {
        // Two pipes keep the processes in step: the child sends a byte on ready once it holds the
        // lock, and closing release tells it to finish.
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child closes its copy of the write end, otherwise its read on release would never
        // see the end of the pipe. It leaves by _exit so that the parent's TempDir and the test
        // framework are not wound up a second time.
        if (pid == 0) {
            ::close(release[1]);
            // Opened after the fork, so the lock belongs to the child's descriptor alone and
            // vanishes when the child exits.
            int fd = ::open(file.c_str(), O_RDWR);
            char c = (fd >= 0 && ::flock(fd, operation) == 0) ? '1' : '0';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release[0], &c, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(release[0]);
        char c = 0;
        // Blocks until the child has reported; a '0' would mean that the lock was not obtained and
        // the check below would prove nothing.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, '1');
        EXPECT_EQ(FileSystemUtil::IsFileLocked(file), operation == LOCK_EX) << "lock " << operation;
        ::close(release[1]);
        ::waitpid(pid, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        // Checked only after waitpid, when the child has surely ended and its lock is gone.
        EXPECT_FALSE(FileSystemUtil::IsFileLocked(file)) << "lock released";
    }
}

TEST(FileSystemUtilFolders, EnsureDirectoryCreatesParentsOrLogsAndAnswersFalse) {
    TempDir dir;
    InstallConfig config = ConfigLoggingTo(dir / "logs" / "install.log");
    // The empty last part gives the path a trailing slash, which must be accepted.
    EXPECT_TRUE(FileSystemUtil::EnsureDirectory(dir / "a" / "b" / "c" / "", config));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(FileSystemUtil::EnsureDirectory(dir / "a" / "b", config)) << "an existing folder";

    WriteFile(dir / "file.txt", "x");
    // No folder can be created below a regular file, so this failure does not depend on
    // permissions.
    EXPECT_FALSE(FileSystemUtil::EnsureDirectory(dir / "file.txt" / "below", config));
    // The test never creates the logs folder itself, so the log can be read here only if logging
    // made it.
    EXPECT_NE(ReadFile(dir / "logs" / "install.log").find("file.txt"), std::string::npos);

    // With the log itself unwritable the answer is still false and nothing escapes.
    InstallConfig broken = ConfigLoggingTo(dir / "file.txt" / "log" / "install.log");
    EXPECT_FALSE(FileSystemUtil::EnsureDirectory(dir / "file.txt" / "other", broken));
}

TEST(FileSystemUtilFolders, CopyDirectoryCopiesTheTreeAndStopsAtACollision) {
    TempDir dir;
    InstallConfig config = ConfigLoggingTo(dir / "install.log");
    // The source folder's name repeats deeper in the tree.
    fs::path source = dir / "data";
    WriteFile(source / "a.txt", "a");
    WriteFile(source / "data" / "b.txt", "b");
    WriteFile(source / "x" / "data" / "c.txt", "c");
    ::chmod((source / "a.txt").c_str(), 0750);

    // The repeated name catches a copy that swaps every "data" in a path instead of cutting off
    // the leading source folder: x/data/c.txt must keep its middle part. The trailing slash must
    // not shift that cut.
    FileSystemUtil::CopyDirectory(source.string() + "/", dir / "copy" / "data", config);
    EXPECT_EQ(Names(FileSystemUtil::ListFiles(dir / "copy" / "data"), dir / "copy" / "data"),
              (std::vector<std::string>{"a.txt", "data/b.txt", "x/data/c.txt"}));
    EXPECT_EQ(ReadFile(dir / "copy" / "data" / "x" / "data" / "c.txt"), "c");
    EXPECT_EQ(ModeOf(dir / "copy" / "data" / "a.txt"), 0750u);

    fs::path target = dir / "partial";
    // Takes the place of one file of the source, so the copy must fail there without overwriting
    // it.
    WriteFile(target / "data" / "b.txt", "existing");
    EXPECT_THROW(FileSystemUtil::CopyDirectory(source, target, config), IoError);
    EXPECT_EQ(ReadFile(target / "data" / "b.txt"), "existing");
    // Files copied before the collision stay and are whole.
    for (const auto& file : FileSystemUtil::ListFiles(target)) {
        // The copying order is not fixed, so the loop accepts whatever files arrived and compares
        // each with its source.
        if (file != target / "data" / "b.txt") {
            EXPECT_EQ(ReadFile(file), ReadFile(source / file.lexically_relative(target)));
        }
    }
}

TEST(FileSystemUtilShortcut, WritesADesktopLinkAndIgnoresElevation) {
    TempDir dir;
    FileSystemUtil::CreateShortcut("/opt/Tavrin/Tavrin", dir / "plain.desktop", false);
    FileSystemUtil::CreateShortcut("/opt/Tavrin/Tavrin", dir / "plain-admin.desktop", true);
    std::string plain = ReadFile(dir / "plain.desktop");
    EXPECT_NE(plain.find("Exec=\"/opt/Tavrin/Tavrin\"\n"), std::string::npos) << plain;
    // The working folder is the parent of the target program.
    EXPECT_NE(plain.find("Path=/opt/Tavrin\n"), std::string::npos) << plain;
    std::string admin = ReadFile(dir / "plain-admin.desktop");
    // "plain-admin" has 11 characters. Only its first occurrence is replaced, so equality also
    // shows that the name appears just once and that the elevation flag left no trace.
    EXPECT_EQ(admin.replace(admin.find("plain-admin"), 11, "plain"), plain)
        << "the same link apart from its name";
    EXPECT_THROW(FileSystemUtil::CreateShortcut("/opt/T", dir / "missing" / "x.desktop", false), IoError);
}
