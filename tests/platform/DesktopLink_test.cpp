#include "platform/DesktopLink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

using platform::DesktopLink;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST(DesktopLink, WritesAnExecutableEntryThatStartsTheProgramInItsFolder) {
    TempDir dir;
    WriteFile(dir / "Tavrin.desktop", "old link");
    fs::path link = DesktopLink::Create(dir.Path(), "Tavrin.desktop", "/opt/games/Tavrin/Tavrin",
                                        "/opt/games/Tavrin", "Tavrin");
    EXPECT_EQ(link, dir / "Tavrin.desktop");
    EXPECT_EQ(ReadFile(link),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavrin\n"
              "Exec=\"/opt/games/Tavrin/Tavrin\"\nPath=/opt/games/Tavrin\nTerminal=false\n");
    struct stat st {};
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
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
             Case{"/100%/prog", R"("/100%%/prog")"},
         }) {
        EXPECT_EQ(DesktopLink::ExecValue(c.program), c.exec) << c.program;
    }
}

TEST(DesktopLink, RefusesControlCharactersAndNamesWithSeparators) {
    TempDir dir;
    EXPECT_THROW(DesktopLink::Create(dir.Path(), "x.desktop", "/a\nExec=/bin/evil", "/a", "x"),
                 std::invalid_argument);
    EXPECT_THROW(DesktopLink::Create(dir.Path(), "x.desktop", "/a", "/a", "x\ny"), std::invalid_argument);
    EXPECT_THROW(DesktopLink::Entry("/a", "/a", "x", "icon\nExec=/bin/evil"), std::invalid_argument);
    EXPECT_THROW(DesktopLink::Create(dir.Path(), "../x.desktop", "/a", "/a", "x"), std::invalid_argument);
    EXPECT_THROW(DesktopLink::Create(dir / "missing", "x.desktop", "/a", "/a", "x"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}
