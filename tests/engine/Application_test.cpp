/*
 * Exercises the static Application class: per-user folders, the desktop lookup, the system
 * language, the version, the quit flag and handing URLs to an external opener. Folders, version
 * and opener are static state, so a value set by one test outlasts it until it is reset or
 * replaced; the folder tests call ResetFolders for that reason. The URL tests replace the opener
 * by a shell script that writes down what it saw. They then wait for that record, because the
 * script runs as a process of its own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Application.h"
#include "tests/support/Environment.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace engine;
using testsupport::ModeOf;
namespace fs = std::filesystem;

TEST(Application, PerUserFoldersFollowXdgAndArePrivate) {
    testsupport::TempDir home("app-home");
    testsupport::Environment environment;
    environment.Set("XDG_DATA_HOME", (home / "data").string());
    environment.Set("XDG_CACHE_HOME", (home / "cache").string());
    environment.Set("XDG_STATE_HOME", (home / "state").string());
    // Drops folders set earlier in the process, so that the lookups below follow the variables
    // just set.
    Application::ResetFolders();

    fs::path persistent = Application::PersistentDataPath();
    fs::path cache = Application::TemporaryCachePath();
    EXPECT_EQ(persistent, home / "data" / "corvessa" / "launcher");
    EXPECT_EQ(cache, home / "cache" / "corvessa" / "launcher");
    // Nothing in this test creates these folders, so asking for the paths has to do it. The parent
    // is checked as well as the last level: creating both levels but restricting only the
    // innermost one would fail here.
    for (const fs::path& p : {persistent, persistent.parent_path(), cache, cache.parent_path()}) {
        EXPECT_TRUE(fs::is_directory(p)) << p;
        EXPECT_EQ(ModeOf(p), 0700u) << p;
    }
    // These two sit directly on the XDG roots, without the two subfolders that the persistent and
    // cache paths add.
    EXPECT_EQ(Application::ProgramFilesFolder(), home / "data");
    EXPECT_EQ(Application::CommonAppDataFolder(), home / "state");
}

TEST(Application, EveryFolderCanBePointedElsewhere) {
    testsupport::TempDir dir("app-folders");
    // A trailing separator is dropped, so the data folder's parent is the root.
    Application::SetDataPath(dir.Path().string() + "/root/data/");
    EXPECT_EQ(Application::DataPath(), dir / "root" / "data");
    // With the slash kept, std::filesystem would answer root/data here, since parent_path of a
    // path ending in a separator only strips that separator.
    EXPECT_EQ(Application::DataPath().parent_path(), dir / "root");

    Application::SetPersistentDataPath(dir / "p");
    Application::SetTemporaryCachePath(dir / "c");
    Application::SetProgramFilesFolder(dir / "pf");
    Application::SetCommonAppDataFolder(dir / "cad");
    Application::SetDesktopFolder(dir / "desk");
    EXPECT_EQ(Application::PersistentDataPath(), dir / "p");
    EXPECT_EQ(Application::TemporaryCachePath(), dir / "c");
    // The test only names this folder, so setting or reading the path must have created it.
    EXPECT_TRUE(fs::is_directory(dir / "c"));
    EXPECT_EQ(Application::ProgramFilesFolder(), dir / "pf");
    EXPECT_EQ(Application::CommonAppDataFolder(), dir / "cad");
    EXPECT_EQ(Application::DesktopFolder(), dir / "desk");
    EXPECT_EQ(Application::CommonDesktopFolder(), dir / "desk");  // no all-users desktop
    Application::SetCommonDesktopFolder(dir / "all");
    EXPECT_EQ(Application::CommonDesktopFolder(), dir / "all");

    // Clears the overrides, so that later tests in the same process do not see paths below this
    // test's folder.
    Application::ResetFolders();
    EXPECT_NE(Application::DesktopFolder(), dir / "desk");
}

TEST(Application, DesktopComesFromUserDirs) {
    testsupport::TempDir dir("app-desktop");
    testsupport::Environment environment;
    environment.Set("HOME", dir.Path().string());
    environment.Set("XDG_CONFIG_HOME", (dir / "config").string());
    Application::ResetFolders();
    // No user-dirs.dirs exists yet, so the answer falls back to Desktop below HOME.
    EXPECT_EQ(Application::DesktopFolder(), dir / "Desktop");
    testsupport::WriteFile(dir / "config" / "user-dirs.dirs",
                           "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    // There is no ResetFolders in between, so an answer remembered from the first lookup would
    // fail here. The parser also has to skip the comment and the documents entry, remove the
    // quotes and expand $HOME.
    EXPECT_EQ(Application::DesktopFolder(), dir / "Schreibtisch");
}

TEST(Application, SystemLanguageFromLocaleVariables) {
    // LC_ALL goes before LC_MESSAGES, and that before LANG, with an empty value counting as unset:
    // the third case sets all three and hu_HU wins. Territory and encoding do not matter, so
    // de_AT.UTF-8 gives German and a bare sk gives Slovak. French, the C locale and no setting at
    // all give Other.
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; SystemLanguage expected; };
    for (const Case& c : {Case{"", "", "cs_CZ.UTF-8", SystemLanguage::Czech},
                          Case{"", "de_AT.UTF-8", "cs_CZ.UTF-8", SystemLanguage::German},
                          Case{"hu_HU", "de_AT.UTF-8", "cs_CZ.UTF-8", SystemLanguage::Hungarian},
                          Case{"", "", "sk", SystemLanguage::Slovak},
                          Case{"", "", "fr_FR.UTF-8", SystemLanguage::Other},
                          Case{"", "", "C", SystemLanguage::Other},
                          Case{"", "", "", SystemLanguage::Other}}) {
        testsupport::Environment environment;
        environment.Set("LC_ALL", c.lcAll);
        environment.Set("LC_MESSAGES", c.lcMessages);
        environment.Set("LANG", c.lang);
        EXPECT_EQ(Application::GetSystemLanguage(), c.expected) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
    }
}

TEST(Application, VersionAndQuit) {
    EXPECT_FALSE(Application::Version().empty());
    Application::SetVersion("2.3.4");
    EXPECT_EQ(Application::Version(), "2.3.4");
    EXPECT_FALSE(Application::IsQuitRequested());
    // Quit returns and leaves a flag behind rather than ending the process. The flag stays up
    // until ResetQuit, which also keeps it from reaching later tests.
    Application::Quit();
    EXPECT_TRUE(Application::IsQuitRequested());
    Application::ResetQuit();
    EXPECT_FALSE(Application::IsQuitRequested());
}

TEST(Application, OpenUrlPassesOneArgumentAndRefusesOtherSchemes) {
    testsupport::TempDir dir("app-open");
    fs::path record = dir / "args";
    fs::path opener = dir / "opener";
    // The script writes the number of arguments and then each argument, all followed by a bar,
    // since printf repeats its format for every operand. It writes under a temporary name and
    // renames the result, so the record appears complete or not at all and waiting for it to exist
    // is enough.
    testsupport::WriteFile(opener, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record.string() + ".tmp'\nmv '" +
                                       record.string() + ".tmp' '" + record.string() + "'\n");
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(opener, fs::perms::owner_all);
    Application::SetUrlOpener(opener);

    // Besides other schemes this covers a text that looks like an option, an empty one, blanks and
    // newlines inside an otherwise good URL, and httpx, which a bare prefix test for http would
    // let through.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "-h", "",
                            "https://host/a b", "https://host/\n--help", "httpx://host"}) {
        EXPECT_FALSE(Application::OpenURL(bad)) << bad;
    }
    EXPECT_FALSE(fs::exists(record));

    // The upper-case scheme must be accepted, and the shell characters must arrive literally. Had
    // a shell parsed the URL, it would have expanded the substitutions and split the text at the
    // semicolon, so the record would differ.
    const std::string url = "HTTPS://example.test/path?q=$(touch${IFS}x);a=`b`&c='d'";
    ASSERT_TRUE(Application::OpenURL(url));
    ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(testsupport::ReadFile(record), "1|" + url + "|");
    // The old record would otherwise satisfy the next wait at once.
    fs::remove(record);
    EXPECT_TRUE(Application::OpenURL("mailto:someone@example.test"));
    ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(testsupport::ReadFile(record), "1|mailto:someone@example.test|");
}

// The browser outlives the launcher: it gets none of the launcher's open descriptors and starts
// with default signal dispositions, whatever the launcher ignores.
TEST(Application, TheUrlOpenerInheritsNoDescriptorAndNoIgnoredSignal) {
    testsupport::TempDir dir("app-open-clean");
    int leaked = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
    // Numbers 0 to 2 are the standard streams, which the script may have open for its own use, so
    // the check needs a higher one.
    ASSERT_GE(leaked, 3);
    struct sigaction ignore {}, before {};
    // An ignored signal stays ignored across exec, whereas a caught one returns to its default.
    // Ignoring is therefore the disposition that would reach the opener unless it is reset before
    // exec.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &before), 0);

    fs::path record = dir / "seen";
    fs::path opener = dir / "opener";
    // SigIgn is a hexadecimal mask; SIGUSR1 (10) is its bit 0x200.
    testsupport::WriteFile(opener, "#!/bin/sh\n"
                                   "if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then fd=open; else fd=closed; fi\n"
                                   "mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                                   "if [ $(( 0x$mask & 0x200 )) -ne 0 ]; then sig=ignored; else sig=default; fi\n"
                                   "echo \"$fd $sig\" > '" + record.string() + ".tmp'\n"
                                   "mv '" + record.string() + ".tmp' '" + record.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    Application::SetUrlOpener(opener);

    // The answer is kept and asserted after the cleanup: a failing ASSERT returns from the test at
    // once and would leave SIGUSR1 ignored and the descriptor open for later tests.
    bool started = Application::OpenURL("https://example.test/");
    ::sigaction(SIGUSR1, &before, nullptr);
    ::close(leaked);
    ASSERT_TRUE(started);
    ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(testsupport::ReadFile(record), "closed default\n");
}
