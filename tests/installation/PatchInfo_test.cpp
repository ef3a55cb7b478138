/*
 * Checks how lines of a patch list become PatchInfo entries and which file names an entry yields.
 * ParseList takes a whole text, keeps the good lines in order and logs the bad ones, while the
 * constructor takes a single line and throws. The configuration passed to both supplies the
 * install log's path.
 */
#include "launchercore/installation/PatchInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
using testsupport::TempDir;

namespace {

VersionNumber V(const char* text) { return VersionNumber::Parse(text); }

}  // namespace

TEST(PatchInfo, PatchListKeepsGoodLinesAndLogsEachBadOne) {
    TempDir dir;
    InstallConfig config("Tavrin");
    config.LogFile = dir / "Logs" / "update.log";
    // Ten lines: four good, four bad and two empty. The byte-order mark is a literal of its own
    // because the "1" after it would otherwise be read as part of the last hex escape.
    const std::string list =
        "\xEF\xBB\xBF"
        "1.0>1.1>hashA>Zip\r\n"         // byte-order mark, CR LF
        "1.1>1.2>hash/B+=>TarGz\n"      // bare LF; the hash text is kept as it stands
        "1.2>1.3>hashC\r\n"             // three fields
        "1.3>1.4>hashD>zip\r\n"         // kind in other letter case
        "1.4>1.5>hashE>Rar\r\n"         // no such kind
        "1.x>1.5>hashF>Zip\r\n"         // not a version
        "\r\n"                          // empty line
        "\n"
        "1.0>1.1>hashA>Zip\r\n"         // a duplicate
        "1.0.2.3>2.0.0>hashG>Tar>extra field\r\n";  // further fields are ignored

    auto entries = PatchInfo::ParseList(list, config);

    // Stops the test here on a wrong count, as the checks below index into the vector.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].From, V("1.0"));
    EXPECT_EQ(entries[0].To, V("1.1"));
    EXPECT_EQ(entries[0].Hash, "hashA");
    EXPECT_EQ(entries[0].Kind, PatchArchiveKind::Zip);
    EXPECT_EQ(entries[1].Hash, "hash/B+=");
    EXPECT_EQ(entries[1].Kind, PatchArchiveKind::TarGz);
    EXPECT_EQ(entries[2], entries[0]) << "two identical lines give two equal entries";
    EXPECT_EQ(entries[3].From, V("1.0.2.3"));
    EXPECT_EQ(entries[3].Kind, PatchArchiveKind::Tar);

    auto log = testsupport::Lines(config.LogFile);
    // Four and not six: the two empty lines are skipped without a log line.
    ASSERT_EQ(log.size(), 4u) << "one install-log line per bad line";
    EXPECT_NE(log[0].find("hashC"), std::string::npos);
    EXPECT_NE(log[1].find("zip"), std::string::npos);
    EXPECT_NE(log[2].find("Rar"), std::string::npos);
}

TEST(PatchInfo, AnUnwritableInstallLogDoesNotStopTheList) {
    TempDir dir;
    testsupport::WriteFile(dir / "file", "");
    InstallConfig config("Tavrin");
    config.LogFile = dir / "file" / "Logs" / "update.log";  // below a regular file: cannot exist
    // The first line lacks its kind, so it triggers a log write that must fail; the second must
    // still be read.
    auto entries = PatchInfo::ParseList("1.0>1.1>h\r\n1.1>1.2>h>Tar\r\n", config);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Kind, PatchArchiveKind::Tar);
}

TEST(PatchInfo, SingleLineErrors) {
    InstallConfig config("Tavrin");
    EXPECT_THROW(PatchInfo("1.0>1.1>hash", config), FormatError);
    EXPECT_THROW(PatchInfo("1.0>1.1>hash>TARGZ", config), FormatError);
    // A bad version text gives a different exception type from a wrong field count or an unknown
    // kind.
    EXPECT_THROW(PatchInfo("1.0>1>hash>Zip", config), ArgumentError);
    // Unless both line endings were removed, they would stick to the kind and make it unknown.
    PatchInfo crlf("1.0>1.1>hash>TarGz\r\n", config), lf("1.0>1.1>hash>TarGz\n", config);
    EXPECT_EQ(crlf, lf);
    EXPECT_EQ(crlf.Kind, PatchArchiveKind::TarGz);
}

TEST(PatchInfo, DerivedNamesKeepTheVersionTexts) {
    PatchInfo simple(V("1.0"), V("1.1"));
    EXPECT_EQ(simple.BaseName(), "1.0" + std::string(PatchInfo::VersionJoiner) + "1.1");
    EXPECT_EQ(simple.ArchiveName(), simple.BaseName() + std::string(PatchInfo::ArchiveSuffix));
    EXPECT_EQ(simple.ManifestName(), simple.BaseName() + std::string(PatchInfo::ManifestSuffix));
    EXPECT_NE(simple.ArchiveName(), simple.ManifestName());

    // Versions keep the number of parts they were written with: 1.0.3 is not padded to four.
    PatchInfo detailed(V("1.0.2.3"), V("1.0.3"));
    EXPECT_EQ(detailed.BaseName(), "1.0.2.3" + std::string(PatchInfo::VersionJoiner) + "1.0.3");
    for (std::string_view text : {PatchInfo::VersionJoiner, PatchInfo::ArchiveSuffix, PatchInfo::ManifestSuffix}) {
        EXPECT_FALSE(text.empty());
        // A ">" would clash with the list's field separator, and a slash or backslash would split
        // the file name into folders.
        EXPECT_EQ(text.find_first_of(">/\\"), std::string_view::npos) << text;
    }
}
