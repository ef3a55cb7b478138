/*
 * Exercises the desktop entry code on text and on real files in temporary folders. Create's output
 * is compared byte for byte and Exec quoting case by case, then ProgramOf and ReadProgram have to
 * recover the program that Entry wrote. The last test hands created links to GLib's launcher, so
 * the quoting is also judged by a reader other than the project's own.
 */
#include "platform/DesktopLink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "platform/Utf8.h"
#include "tests/support/Eventually.h"
#include "tests/support/GioLaunch.h"
#include "tests/support/TempDir.h"

using platform::DesktopLink;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST(DesktopLink, WritesAnExecutableEntryThatStartsTheProgramInItsFolder) {
    TempDir dir;
    // An older link already has this name, so Create must replace it; the count of one below
    // covers that as well as leftovers.
    WriteFile(dir / "Tavrin.desktop", "old link");
    fs::path link = DesktopLink::Create(dir.Path(), "Tavrin.desktop", "/opt/games/Tavrin/Tavrin",
                                        "/opt/games/Tavrin", "Tavrin");
    EXPECT_EQ(link, dir / "Tavrin.desktop");
    EXPECT_EQ(ReadFile(link),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavrin\n"
              "Exec=\"/opt/games/Tavrin/Tavrin\"\nPath=/opt/games/Tavrin\nTerminal=false\n");
    struct stat st {};
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so exactly
    // 0755 is required.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST(DesktopLink, QuotesTheProgramSoItStaysOneArgument) {
    struct Case {
        std::string program, exec;
    };
    for (const Case& c : {
             Case{"/a b/prog", R"("/a b/prog")"},
             Case{R"(/a"b/prog)", R"("/a\\"b/prog")"},
             Case{"/a$HOME`x`/prog", R"("/a\\$HOME\\`x\\`/prog")"},
             Case{R"(/a\b/prog)", R"("/a\\\\b/prog")"},
             // A desktop looks for the first argument before it turns "%%" into '%'.
             Case{"/100%/prog", R"(/bin/sh -c "exec \\"\\$0\\"" "/100%%/prog")"},
             Case{"/%U 100% %%/prog", R"(/bin/sh -c "exec \\"\\$0\\"" "/%%U 100%% %%%%/prog")"},
         }) {
        EXPECT_EQ(DesktopLink::ExecValue(c.program), c.exec) << c.program;
    }
}

TEST(DesktopLink, RefusesControlCharactersAndNamesWithSeparators) {
    TempDir dir;
    // A line break let through here would start a second Exec line inside the entry; the name and
    // the icon below are tested for the same reason.
    EXPECT_THROW(DesktopLink::Create(dir.Path(), "x.desktop", "/a\nExec=/bin/evil", "/a", "x"),
                 std::invalid_argument);
    EXPECT_THROW(DesktopLink::Create(dir.Path(), "x.desktop", "/a", "/a", "x\ny"), std::invalid_argument);
    EXPECT_THROW(DesktopLink::Entry("/a", "/a", "x", "icon\nExec=/bin/evil"), std::invalid_argument);
    EXPECT_THROW(DesktopLink::Create(dir.Path(), "../x.desktop", "/a", "/a", "x"), std::invalid_argument);
    // A folder that does not exist is a file system error, unlike the bad arguments above.
    EXPECT_THROW(DesktopLink::Create(dir / "missing", "x.desktop", "/a", "/a", "x"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(DesktopLink, TellsTheProgramOfAnEntryItWroteAndOfOtherEntries) {
    // Round trip: ProgramOf has to undo whatever escaping Entry applied, including the sh form for
    // names with a percent sign and a space at the very start.
    for (const std::string program : {"/opt/a b/prog", "/opt/100%/%U $x `y` \"q\" \\z/prog", " /lead"}) {
        EXPECT_EQ(DesktopLink::ProgramOf(DesktopLink::Entry(program, "/opt", "name")), fs::path(program)) << program;
    }
    // A folder whose name is not UTF-8: the entry is (a desktop reads nothing else).
    for (const std::string folder : {"/opt/caf\xe9", "/opt/\xff\\0101 100% $x `y` \"q\""}) {
        // \xe9 stands without its continuation bytes and \xff occurs nowhere in UTF-8. The second
        // folder also holds a real backslash followed by digits, which must come back as those
        // same characters.
        const std::string entry = DesktopLink::Entry(folder + "/prog", folder, "name");
        EXPECT_TRUE(platform::Utf8::IsValid(entry)) << entry;
        EXPECT_EQ(DesktopLink::ProgramOf(entry), fs::path(folder + "/prog")) << entry;
    }
    // An entry in another style: CRLF line ends, spaces around the equals sign and an unquoted
    // program whose arguments are left out of the answer.
    EXPECT_EQ(DesktopLink::ProgramOf("[Desktop Entry]\r\nName=x\r\nExec = /usr/bin/prog %U --flag\r\n"),
              fs::path("/usr/bin/prog"));
    // Only the plain Exec key of the [Desktop Entry] group counts, so /a and the localized /b are
    // passed over.
    EXPECT_EQ(DesktopLink::ProgramOf("[Other]\nExec=/a\n[Desktop Entry]\nExec[de]=/b\nExec=/c\n"), fs::path("/c"));
    EXPECT_EQ(DesktopLink::ProgramOf("[Other]\nExec=/a\n"), std::nullopt);
    EXPECT_EQ(DesktopLink::ProgramOf("[Desktop Entry]\nExec=\n"), std::nullopt);
    EXPECT_EQ(DesktopLink::ProgramOf("not an entry"), std::nullopt);

    // Only a regular file of a sensible size is read; a link to one is not followed.
    TempDir dir;
    WriteFile(dir / "real.desktop", DesktopLink::Entry("/opt/prog", "/opt", "name"));
    EXPECT_EQ(DesktopLink::ReadProgram(dir / "real.desktop"), fs::path("/opt/prog"));
    fs::create_symlink(dir / "real.desktop", dir / "link.desktop");
    fs::create_directory(dir / "folder.desktop");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.desktop").c_str(), 0600), 0);
    // The first two lines alone would give /opt/prog; with them the file is 31 bytes over
    // MaxEntrySize, so the refusal can only come from its size.
    WriteFile(dir / "large.desktop", "[Desktop Entry]\nExec=/opt/prog\n" + std::string(DesktopLink::MaxEntrySize, '#'));
    for (const char* name : {"link.desktop", "folder.desktop", "pipe.desktop", "large.desktop", "missing.desktop"})
        EXPECT_EQ(DesktopLink::ReadProgram(dir / name), std::nullopt) << name;
}

// Started the way a desktop starts it (GLib's reader and launcher), an entry runs exactly its
// program, in its folder, with no arguments, whatever the folder and program names hold (bytes
// that are not UTF-8 among them).
TEST(DesktopLink, ADesktopStartsExactlyTheProgramInItsFolderWhateverTheNames) {
    if (testsupport::GioProgram().empty()) GTEST_SKIP() << testsupport::GioMissingMessage();
    TempDir dir;
    const fs::path record = dir / "record.txt";
    fs::create_directories(dir / "links");
    const std::vector<std::string> names = {
        "Corvessa",     "with space",  "quote\"d",      "single'quote", "dollar$HOME",   "back`tick`",
        "semi;colon",   "hash#mark",   "equals=sign",   "%U 100% %%",   "100%",          "%f%%%",
        "Kvenlý Ωμέγα", " leading",   "trailing ",     "back\\slash", "-dash",         "*star?[x]",
        "a&b|c>d<e",    "caf\xe9",    "\xff back\\slash\\0101 100% $x",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE("name [" + name + "]");
        // The numbered parent keeps the cases apart, while the awkward name is used for both the
        // folder and the program.
        const fs::path folder = dir / ("case" + std::to_string(i)) / name;
        const fs::path program = folder / name;
        fs::create_directories(folder);
        // The script writes to a side file and moves it into place, so record.txt is complete as
        // soon as it exists. It records the working folder, the argument count and its own path.
        WriteFile(program, "#!/bin/sh\n{ pwd; echo \"args:$#\"; printf '%s\\n' \"$0\"; } > '" + record.string() +
                               ".tmp' && mv '" + record.string() + ".tmp' '" + record.string() + "'\n");
        fs::permissions(program, fs::perms(0755));
        const fs::path link = DesktopLink::Create(dir / "links", "case" + std::to_string(i) + ".desktop", program, folder, name);
        // Must come before the launch: a record from the previous case would end the wait below at
        // once.
        fs::remove(record);
        ASSERT_TRUE(testsupport::GioLaunch(link)) << ReadFile(link);
        testsupport::Eventually([&] { return fs::exists(record); });
        EXPECT_EQ(testsupport::Lines(record), (std::vector<std::string>{fs::canonical(folder).string(), "args:0", program.string()}))
            << ReadFile(link);
    }
}
