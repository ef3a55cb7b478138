#include <gtest/gtest.h>

#include <ctime>

#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "tests/publishing/ftp/FtpTestSupport.h"

namespace launchercore {
namespace {

FtpDateTime Utc(const char* stamp) { return FtpPathUtil::ParseServerDate(stamp, FtpDateZone::Universal); }
FtpDateTime Local(const char* stamp) { return FtpPathUtil::ParseServerDate(stamp, FtpDateZone::Local); }

struct Expected {
    const char* path;  // listed folder, nullptr for none
    const char* line;
    FtpEntryType type;
    const char* name;
    const char* fullName;  // nullptr: unset
    int64_t size;
    FtpDateTime modified;
    int special, owner, group, others;
    const char* linkTarget = nullptr;
};

TEST(FtpDirectoryEntry, ParsesRealListingLinesOfEveryForm) {
    using T = FtpEntryType;
    const FtpDateTime none = FtpMinDate;
    const Expected cases[] = {
        // Machine list (MLSD and MLST lines).
        {"/pub", "type=file;size=1024;modify=20240102030405;unix.mode=0644; report.txt", T::File, "report.txt",
         "/pub/report.txt", 1024, Utc("20240102030405"), 0, 6, 4, 4},
        {"/pub", "Type=cdir;Modify=20230101000000.123;UNIX.mode=755; .", T::Directory, ".", "/pub/.", -1,
         Utc("20230101000000.123"), 0, 7, 5, 5},
        {"/pub", "type=dir;perm=flcdmpe;unix.mode=4755; my dir; x=y", T::Directory, "my dir; x=y", "/pub/my dir; x=y", -1,
         none, 4, 7, 5, 5},
        {nullptr, "type=file;size=5; /abs/path/f.bin", T::File, "f.bin", "/abs/path/f.bin", 5, none, 0, 0, 0, 0},
        {nullptr, "type=file;size=5; rel.bin", T::File, "rel.bin", nullptr, 5, none, 0, 0, 0, 0},
        // Links in machine lists: with and without their target.
        {"/pub", "type=OS.unix=slink:/pub/target;unix.mode=0777; abs", T::Link, "abs", "/pub/abs", -1, none, 0, 7, 7,
         7, "/pub/target"},
        {"/pub", "Type=OS.Unix=slink:sub/Target.txt; rel", T::Link, "rel", "/pub/rel", -1, none, 0, 0, 0, 0,
         "/pub/sub/Target.txt"},
        {"/pub", "type=OS.unix=symlink;size=11; bare", T::Link, "bare", "/pub/bare", 11, none, 0, 0, 0, 0},
        // UNIX long listing.
        {"/pub", "-rw-r--r--    1 1000     1000       123456 Jan 05  2021 notes 2021.txt", T::File, "notes 2021.txt",
         "/pub/notes 2021.txt", 123456, Local("20210105000000"), 0, 6, 4, 4},
        {"/pub", "-rwsr-sr-t 1 root root 10 Mar  9  2019 tool", T::File, "tool", "/pub/tool", 10, Local("20190309000000"),
         7, 7, 5, 5},
        {"/pub", "-rwSr--r-T 1 root root 10 Mar 19  2019 odd", T::File, "odd", "/pub/odd", 10, Local("20190319000000"), 5,
         6, 4, 4},
        {"/pub", "drwxr-xr-x+  3 ftp ftp 4096 Dec 31  1999 old", T::Directory, "old", "/pub/old", 4096,
         Local("19991231000000"), 0, 7, 5, 5},
        {"/pub/sub", "lrwxrwxrwx 1 owner group 11 Feb  1  2020 link -> ./target/file", T::Link, "link", "/pub/sub/link", 11,
         Local("20200201000000"), 0, 7, 7, 7, "/pub/sub/target/file"},
        {"/pub", "lrwxrwxrwx 1 owner 4 Feb  1  2020 up -> /etc/x", T::Link, "up", "/pub/up", 4, Local("20200201000000"), 0,
         7, 7, 7, "/etc/x"},
        {"/pub/*.txt", "-rw------- 1 u g 3 Jun 30  2022 a.txt", T::File, "a.txt", "/pub/a.txt", 3, Local("20220630000000"),
         0, 6, 0, 0},
        // DOS / Windows listing.
        {"/win", "01-16-20  09:05PM       <DIR>          Program Files", T::Directory, "Program Files",
         "/win/Program Files", -1, Utc("20200116210500"), 0, 0, 0, 0},
        {"/win", "12-31-99  12:30AM                 4096 boot.ini", T::File, "boot.ini", "/win/boot.ini", 4096,
         Utc("19991231003000"), 0, 0, 0, 0},
        {"/win", "07-04-69  23:59                     1 edge.txt", T::File, "edge.txt", "/win/edge.txt", 1,
         Utc("20690704235900"), 0, 0, 0, 0},
        // VMS directory listing: full name is the listed path followed directly by the name.
        {"DISK$USER:[ME]", "FOLDER.DIR;1              1/3          5-MAR-1993 18:09:06  [GROUP,OWNER]    (RWED,RWED,RE,RE)",
         T::Directory, "FOLDER.DIR;1", "DISK$USER:[ME]FOLDER.DIR;1", 1, Local("19930305180906"), 0, 0, 0, 0},
        {"DISK$USER:[ME]", "LOGIN.COM;12             4          15-NOV-2001 09:01", T::File, "LOGIN.COM;12",
         "DISK$USER:[ME]LOGIN.COM;12", 4, Local("20011115090100"), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto path = c.path ? std::optional<std::string>(c.path) : std::nullopt;
        auto entry = FtpDirectoryEntry::Parse(path, c.line, FtpFeatures::None);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->Type, c.type);
        EXPECT_EQ(entry->Name(), std::optional<std::string>(c.name));
        EXPECT_EQ(entry->FullName, c.fullName ? std::optional<std::string>(c.fullName) : std::nullopt);
        EXPECT_EQ(entry->Size, c.size);
        EXPECT_TRUE(entry->Modified == c.modified);
        EXPECT_EQ(static_cast<int>(entry->SpecialPermissions), c.special);
        EXPECT_EQ(static_cast<int>(entry->OwnerPermissions), c.owner);
        EXPECT_EQ(static_cast<int>(entry->GroupPermissions), c.group);
        EXPECT_EQ(static_cast<int>(entry->OthersPermissions), c.others);
        EXPECT_EQ(entry->LinkTarget, c.linkTarget ? std::optional<std::string>(c.linkTarget) : std::nullopt);
        EXPECT_EQ(entry->Input, std::optional<std::string>(c.line));
    }
}

TEST(FtpDirectoryEntry, LinesOfNoKnownFormYieldNoEntry) {
    const char* lines[] = {
        "",
        "type=OS.unix=socket; weird",
        "type=file;size=3;",
        "drwxr-xr-x 2 u g 4096 Jan 01 2020 .",
        "drwxr-xr-x 2 u g 4096 Jan 01 2020 ..",
        "brw-rw---- 1 root disk 8 Jan 01 2020 sda",
        "crw-rw-rw- 1 root root 1 Jan 01 2020 null",
        "lrwxrwxrwx 1 u g 4 Jan 01 2020 no-arrow",
        "total 48",
        "01-16-20  09:05PM  <DIR>",
        "LOGIN;12 4 15-NOV-2001 09:01",
    };
    for (const char* line : lines) EXPECT_FALSE(FtpDirectoryEntry::Parse("/x", line, FtpFeatures::None)) << line;
}

TEST(FtpDirectoryEntry, UnixDatesFollowTheServerFeaturesAndTheCalendar) {
    const char* file = "-rw-r--r-- 1 u g 5 Jan 01  2020 f";
    const char* folder = "drwxr-xr-x 1 u g 5 Jan 01  2020 d";
    EXPECT_TRUE(FtpDirectoryEntry::ParseUnixList(file, FtpFeatures::Mdtm)->Modified == FtpMinDate);
    EXPECT_TRUE(FtpDirectoryEntry::ParseUnixList(folder, FtpFeatures::Mdtm)->Modified == Local("20200101000000"));

    // A year-less date more than a day ahead is last year's; today's stays this year.
    std::time_t now = std::time(nullptr);
    auto lineFor = [](std::time_t when) {
        std::tm parts{};
        ::localtime_r(&when, &parts);
        char date[32];
        std::strftime(date, sizeof date, "%b %e %H:%M", &parts);
        return std::string("-rw-r--r-- 1 u g 5 ") + date + " f";
    };
    auto yearOf = [](FtpDateTime date) {
        std::time_t seconds = std::chrono::system_clock::to_time_t(date);
        std::tm parts{};
        ::localtime_r(&seconds, &parts);
        return parts.tm_year;
    };
    std::tm today{};
    ::localtime_r(&now, &today);
    auto recent = FtpDirectoryEntry::ParseUnixList(lineFor(now - 3600), FtpFeatures::None);
    EXPECT_NE(recent->Modified, FtpMinDate);
    EXPECT_LE(recent->Modified, std::chrono::system_clock::now());
    std::time_t later = now + 2 * 24 * 3600 + 3600;
    std::tm laterParts{};
    ::localtime_r(&later, &laterParts);
    if (laterParts.tm_year != today.tm_year) return;  // the last days of a year cannot show it
    auto ahead = FtpDirectoryEntry::ParseUnixList(lineFor(later), FtpFeatures::None);
    ASSERT_NE(ahead->Modified, FtpMinDate);
    EXPECT_LT(ahead->Modified, std::chrono::system_clock::now());
    EXPECT_EQ(yearOf(ahead->Modified), today.tm_year - 1);
}

std::optional<FtpDirectoryEntry> Everything(std::string_view, FtpFeatures) {
    FtpDirectoryEntry entry;
    entry.SetName("custom");
    return entry;
}

TEST(FtpDirectoryEntry, RegistryIsOrderedAndChangeable) {
    const auto defaults = FtpDirectoryEntry::GetParsers();
    ASSERT_EQ(defaults.size(), 4u);
    EXPECT_EQ(defaults[0], &FtpDirectoryEntry::ParseMachineList);
    EXPECT_EQ(defaults[3], &FtpDirectoryEntry::ParseVmsList);

    FtpDirectoryEntry::ClearParsers();
    EXPECT_FALSE(FtpDirectoryEntry::Parse("/", "-rw-r--r-- 1 u g 5 Jan 01  2020 f", FtpFeatures::None));
    FtpDirectoryEntry::AddParser(&Everything);
    auto entry = FtpDirectoryEntry::Parse("/pub", "anything at all", FtpFeatures::None);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->FullName, std::optional<std::string>("/pub/custom"));
    EXPECT_FALSE(FtpDirectoryEntry::Parse("/pub", "", FtpFeatures::None));
    FtpDirectoryEntry::RemoveParser(&Everything);
    FtpDirectoryEntry::RemoveParser(&Everything);  // absent: nothing happens
    EXPECT_TRUE(FtpDirectoryEntry::GetParsers().empty());

    for (FtpListingParser parser : defaults) FtpDirectoryEntry::AddParser(parser);
    EXPECT_EQ(FtpDirectoryEntry::GetParsers(), defaults);
}

TEST(FtpDirectoryEntry, RelativeMachineListNameWithoutFolderIsTraced) {
    ftptest::ScopedTrace trace;
    auto entry = FtpDirectoryEntry::Parse(std::nullopt, "type=file;size=5; rel.bin", FtpFeatures::None);
    ASSERT_TRUE(entry);
    EXPECT_NE(trace.Text().find("Name: rel.bin"), std::string::npos) << trace.Text();
}

}  // namespace
}  // namespace launchercore
