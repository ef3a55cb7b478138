/*
 * Covers the FTP helpers that need no server: paths, server dates, file hashes, addresses and the
 * log. Most cases are tables of input and expected result, with a check beside them that bad input
 * gives a fixed value or a certain error type. Two tests touch state shared by the whole process
 * and must undo it: InZone puts TZ back, and the log test removes its listeners.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpLog.h"
#include "launchercore/publishing/ftp/FtpPathUtil.h"
#include "launchercore/publishing/ftp/FtpRemoteHash.h"
#include "launchercore/publishing/ftp/FtpUri.h"
#include "tests/support/TempDir.h"

namespace launchercore {
namespace {

TEST(FtpPathUtil, NormaliseJoinParentFileName) {
    // Normalising turns backslashes into slashes, merges repeated slashes and cuts a trailing one,
    // but leaves the root as "/". An empty path turns into "./".
    const std::pair<std::string, std::string> normalise[] = {
        {"\\pub//files/", "/pub/files"}, {"", "./"}, {"/", "/"}, {"///", "/"}, {"a\\b", "a/b"}, {"./x/", "./x"},
    };
    for (const auto& [in, out] : normalise) EXPECT_EQ(FtpPathUtil::Normalise(in), out) << in;

    EXPECT_EQ(FtpPathUtil::Join("/pub", {"files", "a.txt"}), "/pub/files/a.txt");
    EXPECT_EQ(FtpPathUtil::Join("", {"a.txt"}), "./a.txt");
    EXPECT_EQ(FtpPathUtil::Join("/pub", {"/x"}), "/pub/x");
    // The added part is normalised too: its double backslash and its trailing slashes each end up
    // as a single separator.
    EXPECT_EQ(FtpPathUtil::Join("/pub/", {"sub\\\\dir//", "f"}), "/pub/sub/dir/f");
    EXPECT_EQ(FtpPathUtil::Join("/", {}), "/");

    // A bare name has the parent ".", "/a" has an empty one, and "/" stays "/".
    const std::pair<std::string, std::string> parent[] = {
        {"/pub/files/a.txt", "/pub/files"}, {"a.txt", "."}, {"/a", ""}, {"/", "/"}, {"/pub/files/", "/pub"},
    };
    for (const auto& [in, out] : parent) EXPECT_EQ(FtpPathUtil::Parent(in), out) << in;

    // A path ending in a slash has no last name and is returned unchanged.
    const std::pair<std::string, std::string> fileName[] = {
        {"/pub/a.txt", "a.txt"}, {"/pub/", "/pub/"}, {"a.txt", "a.txt"}, {"", ""},
    };
    for (const auto& [in, out] : fileName) EXPECT_EQ(FtpPathUtil::FileName(in), out) << in;
}

// Runs the body with TZ set to `zone`, then restores the previous zone.
template <typename Body>
void InZone(const char* zone, Body body) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("TZ", zone, 1);
    ::tzset();
    body();
    // Tests the pointer, not the text: an unset TZ must be unset again, because an empty TZ does
    // not mean the same to tzset.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

std::time_t Seconds(FtpDateTime date) { return std::chrono::system_clock::to_time_t(date); }

TEST(FtpPathUtil, ServerDatesUnderTwoZones) {
    // 2023-03-05 14:07:09 UTC
    const std::time_t utcInstant = 1678025229;
    // UTC and a zone that is five hours behind in early March. The dates read as Universal must
    // give one instant in both; the Local ones differ by those five hours.
    for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        InZone(zone, [&] {
            EXPECT_EQ(Seconds(FtpPathUtil::ParseServerDate("20230305140709", FtpDateZone::Universal)), utcInstant);
            FtpDateTime fraction = FtpPathUtil::ParseServerDate("20230305140709.250", FtpDateZone::Universal);
            EXPECT_EQ(Seconds(fraction), utcInstant);
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(fraction.time_since_epoch()).count() % 1000,
                      250);
            // Local time: the same wall clock is another instant in another zone.
            std::tm local{};
            local.tm_year = 123, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = 14, local.tm_min = 7;
            // Lets mktime work out whether summer time applies.
            local.tm_isdst = -1;
            EXPECT_EQ(Seconds(FtpPathUtil::ParseServerDate("Mar 5 2023", FtpDateZone::Local)) + 14 * 3600 + 7 * 60,
                      std::mktime(&local));
            FtpDateTime listed = FtpPathUtil::ParseServerDate("Mar 05 14:07", FtpDateZone::Local);
            // ASSERT returns from the lambda alone, so InZone still restores the zone.
            ASSERT_NE(listed, FtpMinDate);
            std::time_t listedSeconds = Seconds(listed);
            std::tm parts{};
            ::localtime_r(&listedSeconds, &parts);
            std::time_t now = std::time(nullptr);
            std::tm today{};
            ::localtime_r(&now, &today);
            EXPECT_EQ(parts.tm_year, today.tm_year);  // a form without year takes the current year
            EXPECT_EQ(parts.tm_hour, 14);
            EXPECT_EQ(parts.tm_mday, 5);
        });
    }
}

TEST(FtpPathUtil, UnreadableDatesGiveTheMinimumDate) {
    // Covers wrong lengths, impossible months, days and hours, misshapen text forms, and years
    // that are well formed but still refused (330, 1600, 9999). The result is the minimum date,
    // not an exception, so callers have to compare with FtpMinDate.
    for (const char* text : {"", "garbage", "2023030514070", "202303051407099", "20231305140709", "20230230120000",
                             "20230305250000", "20230305140709.", "Mar  5 2023", "Xyz 05 2023", "Mar 05 23",
                             "Mar 05 1:07", "03300514005140", "99991231235959", "Jan 1 1600", "２０２３0305140709"})
        EXPECT_EQ(FtpPathUtil::ParseServerDate(text, FtpDateZone::Universal), FtpMinDate) << text;
}

TEST(FtpRemoteHash, VerifiesStreamsAndFiles) {
    // The line break belongs to the hashed data; without it the digests below no longer match.
    const std::string data = "hello world\n";
    struct Case {
        FtpHashKind kind;
        std::string value;
        bool expected;
    };
    // Upper-case digits match as well, but a blank inside the value does not. A wrong digest, an
    // empty value and the kind None give false, not an error.
    const Case cases[] = {
        {FtpHashKind::Sha1, "22596363b3de40b06f981fb85d82312e8c0ed511", true},
        {FtpHashKind::Sha256, "a948904f2f0f479b8f8197694b30184b0d2ed1c1cd2a1ec0fb85d299a192a447", true},
        {FtpHashKind::Sha256, "A948904F2F0F479B8F8197694B30184B0D2ED1C1CD2A1EC0FB85D299A192A447", true},
        {FtpHashKind::Md5, "6f5902ac237024bdd0c176cb93063dc4", true},
        {FtpHashKind::Sha512,
         "db3974a97f2407b7cae1ae637c0030687a11913274d578492558e39c16c017de84eacdc8c62fe34ee4e12b4b1428817f09b6a2760c3f8a664ceae94d2434a593",
         true},
        {FtpHashKind::Md5, "6f5902ac 237024bdd0c176cb93063dc4", false},
        {FtpHashKind::Md5, "00000000000000000000000000000000", false},
        {FtpHashKind::None, "6f5902ac237024bdd0c176cb93063dc4", false},
        {FtpHashKind::Md5, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A new stream for each case, since hashing reads a stream to its end and the next case
        // would find no data left.
        std::istringstream stream(data);
        EXPECT_EQ((FtpRemoteHash{c.kind, c.value}.Verify(stream)), c.expected);
    }
    std::istringstream stream(data);
    EXPECT_THROW((FtpRemoteHash{FtpHashKind::Crc, "abcd"}.Verify(stream)), NotSupportedError);
    // Kinds can be combined as flags, but a hash to verify must name exactly one; two at once
    // throw just like the unsupported Crc.
    EXPECT_THROW((FtpRemoteHash{FtpHashKind::Md5 | FtpHashKind::Sha1, "abcd"}.Verify(stream)), NotSupportedError);

    testsupport::TempDir dir;
    testsupport::WriteFile(dir.Path() / "f.txt", data);
    EXPECT_TRUE((FtpRemoteHash{FtpHashKind::Md5, "6f5902ac237024bdd0c176cb93063dc4"}.Verify(dir.Path() / "f.txt")));
    // A file that cannot be found throws, so it is not mistaken for a file whose hash differs.
    EXPECT_THROW((FtpRemoteHash{FtpHashKind::Md5, "6f"}.Verify(dir.Path() / "missing")), FileNotFoundError);
}

TEST(FtpUri, AddressesAreTakenApart) {
    // The scheme is put in lower case, the brackets of the IPv6 host are removed and the path is
    // decoded. The user part keeps its escapes: a decoded "p@ss" could no longer be told from a
    // separator.
    FtpUri uri = FtpUri::Parse("FTPS://user:p%40ss@[::1]:2121/dir%20a/file?x=1");
    EXPECT_EQ(uri.Scheme, "ftps");
    EXPECT_EQ(uri.UserInfo, "user:p%40ss");
    EXPECT_EQ(uri.Host, "::1");
    EXPECT_EQ(uri.Port, 2121);
    EXPECT_EQ(uri.PathAndQuery, "/dir a/file?x=1");
    // No path and the path "/" remain distinct results.
    EXPECT_EQ(FtpUri::Parse("ftp://host").PathAndQuery, "");
    EXPECT_EQ(FtpUri::Parse("ftp://host/").PathAndQuery, "/");
    EXPECT_THROW(FtpUri::Parse(""), ArgumentError);
    // In order: foreign scheme, no scheme, no host, port above 65535, port not a number, escaped
    // line break, escaped NUL, broken escape, unclosed bracket. FTP commands end at a line break,
    // so a decoded one in a path would start a second command.
    for (const char* bad : {"http://host/", "host/file", "ftp://:21/", "ftp://host:99999/", "ftp://host:x/",
                            "ftp://host/a%0d%0aDELE%20x", "ftp://host/a%00", "ftp://host/%zz", "ftp://[::1/"})
        EXPECT_THROW(FtpUri::Parse(bad), FormatError) << bad;
}

// Stores a reference to the list and does not own it, so the list has to be declared before the
// recorders.
class Recorder : public FtpLogListener {
public:
    explicit Recorder(std::vector<std::string>& events, std::string name) : events_(events), name_(std::move(name)) {}
    void Write(std::string_view text) override { events_.push_back(name_ + " write " + std::string(text)); }
    void Flush() override { events_.push_back(name_ + " flush"); }

private:
    std::vector<std::string>& events_;
    std::string name_;
};

TEST(FtpLog, ListenersReceiveTextsInOrderAndFlushWhenAsked) {
    std::vector<std::string> events;
    auto first = std::make_shared<Recorder>(events, "a"), second = std::make_shared<Recorder>(events, "b");
    FtpLog::AddListener(first);
    FtpLog::AddListener(second);
    FtpLog::SetFlushOnWrite(true);
    // WriteLine reaches a listener as one text with the line break already attached, hence a
    // single "a write one\n".
    FtpLog::WriteLine("one");
    FtpLog::SetFlushOnWrite(false);
    FtpLog::Write("two");
    // From here on only b receives text; after its removal "four" reaches neither recorder, which
    // leaves seven events.
    FtpLog::RemoveListener(first);
    FtpLog::Write("three");
    FtpLog::RemoveListener(second);
    FtpLog::Write("four");
    EXPECT_EQ(events, (std::vector<std::string>{"a write one\n", "a flush", "b write one\n", "b flush", "a write two",
                                                "b write two", "b write three"}));
}

}  // namespace
}  // namespace launchercore
