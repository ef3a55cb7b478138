// ctest-labels: server
// Folder listings against real servers: pyftpdlib (MLSD, LIST, NLST, MLST) and vsftpd (UNIX
// listings only, recursive LIST over TLS).
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <map>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "tests/publishing/ftp/FtpTestSupport.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VsftpdServer.h"

namespace launchercore {
namespace {

using Options = FtpListingOptions;
using testsupport::FtpServer;
using testsupport::TempDir;

// 2020-09-13 12:26:40 UTC, a whole second, so that a server date without a fraction can equal it
// exactly. It must stay the same number as in SetModified, or the date checks on data.bin fail.
const FtpDateTime Fixed = std::chrono::system_clock::from_time_t(1600000000);

// Has to return void because ASSERT_EQ does a plain return. A failure leaves this helper alone;
// the calling code goes on.
void SetModified(const std::filesystem::path& file) {
    // utimes takes the access time first and the modification time second. The second is the one
    // compared with Fixed.
    const timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// A tree with a hidden file, nested folders, a link, a link to that link and a cycle of links.
void MakeTree(const std::filesystem::path& root) {
    // The lengths matter: tests expect 1000 bytes here, 5 for "inner" and 4 for "leaf".
    testsupport::WriteFile(root / "data.bin", std::string(1000, 'd'));
    testsupport::WriteFile(root / ".hidden", "h");
    // Nothing creates "sub" or "sub/deeper" beforehand, so both writes rely on WriteFile making
    // the parent folders.
    testsupport::WriteFile(root / "sub/inner.txt", "inner");
    testsupport::WriteFile(root / "sub/deeper/leaf.txt", "leaf");
    // Link targets are relative to the folder of the link, so the tree works under any root. A
    // target need not exist yet, which lets loop-a be made before loop-b.
    std::filesystem::create_symlink("data.bin", root / "link");
    std::filesystem::create_symlink("link", root / "chain");
    std::filesystem::create_symlink("loop-b", root / "loop-a");
    std::filesystem::create_symlink("loop-a", root / "loop-b");
    // Comes after the write, which would set the time anew. The other files keep the time of their
    // creation, so only data.bin may be compared with Fixed.
    SetModified(root / "data.bin");
}

// Keys entries by full name for lookups. Two entries with the same name collapse into the last
// one, so a check for duplicates or for a complete listing needs Names instead.
std::map<std::string, FtpDirectoryEntry> ByName(const std::vector<FtpDirectoryEntry>& entries) {
    std::map<std::string, FtpDirectoryEntry> out;
    for (const auto& entry : entries) {
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. A nameless entry fails the test but is still stored, under "?".
        EXPECT_TRUE(entry.FullName.has_value()) << entry.ToString();
        out[entry.FullName.value_or("?")] = entry;
    }
    return out;
}

// Sorts so that the order chosen by the server does not matter, and keeps duplicates so that an
// entry listed twice breaks the comparison.
std::vector<std::string> Names(const std::vector<FtpDirectoryEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.FullName.value_or("?"));
    std::sort(names.begin(), names.end());
    return names;
}

// Counts sent commands that carry an argument: the pattern for MDTM is "> MDTM " with its closing
// blank, so "> MDTM /a" counts and a bare "> MDTM" does not.
size_t CountCommands(const std::string& trace, const std::string& verb) {
    size_t count = 0;
    for (size_t at = trace.find("> " + verb + " "); at != std::string::npos;
         at = trace.find("> " + verb + " ", at + 1))
        ++count;
    return count;
}

// GoogleTest builds a new fixture for each test, so changes to the working folder or the tree do
// not leak into the next one.
class FtpListingsTest : public ::testing::Test {
protected:
    // The members exist before this body runs: the server is constructed on a still empty folder,
    // the tree is filled in afterwards, and the port is read from the finished server.
    FtpListingsTest() {
        MakeTree(root_.Path());
        session_.SetHost("127.0.0.1");
        session_.SetPort(server_.Port());
        session_.SetCredentials(FtpCredentials{"tester", "secret-word"});
    }

    // The order of these members matters. server_ reads root_.Path() while it is being
    // constructed, and destruction runs backwards: session, server, then folder.
    TempDir root_;
    FtpServer server_{{.Root = root_.Path()}};
    FtpSession session_;
};

TEST_F(FtpListingsTest, MachineListingCarriesFactsAndListFillsTimesWithMdtm) {
    auto listed = ByName(session_.ListDirectory("/"));
    // Stops here if the name is missing, because operator[] below would insert a default entry and
    // the later failures would mislead.
    ASSERT_TRUE(listed.contains("/data.bin"));
    EXPECT_EQ(listed["/data.bin"].Size, 1000);
    EXPECT_TRUE(listed["/data.bin"].Modified == Fixed);
    EXPECT_EQ(listed["/sub"].Type, FtpEntryType::Directory);
    EXPECT_TRUE(listed.contains("/.hidden"));

    // LIST with times and sizes: every entry gets MDTM (the listing leaves file dates to it),
    // no entry gets SIZE (the lines carried sizes).
    ftptest::ScopedTrace trace;
    // ForceList makes the session use LIST although this server offers MLSD.
    auto entries = session_.ListDirectory("/", Options::ForceList | Options::Modify | Options::Size);
    listed = ByName(entries);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"/.hidden", "/chain", "/data.bin", "/link", "/loop-a",
                                                        "/loop-b", "/sub"}));
    EXPECT_TRUE(listed["/data.bin"].Modified == Fixed);
    EXPECT_EQ(listed["/data.bin"].Size, 1000);
    EXPECT_EQ(listed["/link"].Type, FtpEntryType::Link);
    // The link on disk says "data.bin"; the entry gives the target as a full path, joined to the
    // listed folder "/".
    EXPECT_EQ(listed["/link"].LinkTarget, "/data.bin");
    EXPECT_EQ(listed["/link"].LinkEntry, nullptr);  // not asked to resolve
    // Seven entries, seven queries: folders and links are asked for too, not just data.bin.
    EXPECT_EQ(CountCommands(trace.Text(), "MDTM"), entries.size());
    EXPECT_EQ(CountCommands(trace.Text(), "SIZE"), 0u);
    EXPECT_NE(trace.Text().find("> LIST /"), std::string::npos);

    // The same on the machine listing: its facts carry times and sizes, so no query at all.
    ftptest::ScopedTrace machine;
    // Counted in a second trace, since the first already holds the MDTM commands of the LIST
    // above.
    session_.ListDirectory("/sub", Options::Modify | Options::Size);
    EXPECT_EQ(CountCommands(machine.Text(), "MDTM"), 0u);
    EXPECT_EQ(CountCommands(machine.Text(), "SIZE"), 0u);
    EXPECT_NE(machine.Text().find("> MLSD /sub"), std::string::npos);
}

TEST_F(FtpListingsTest, RelativePathsLieBelowTheWorkingFolder) {
    session_.SetWorkingDirectory("/sub");
    const std::vector<std::string> deeper = {"/sub/deeper/leaf.txt"};
    // Four spellings of one folder. The absolute one must not be put below the working folder
    // again, as /sub/sub/deeper, and the trailing slash must not show up in the entry names.
    for (const char* path : {"deeper", "./deeper", "/sub/deeper", "deeper/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Names(session_.ListDirectory(path)), deeper);
        EXPECT_EQ(Names(session_.ListDirectory(path, Options::ForceList)), deeper);
    }
    const std::vector<std::string> sub = {"/sub/deeper", "/sub/inner.txt"};
    // Without a path the working folder is listed, the same as with ".".
    EXPECT_EQ(Names(session_.ListDirectory()), sub);
    EXPECT_EQ(Names(session_.ListDirectory(".", Options::ForceList)), sub);
    // Listing other folders must leave the working folder as the caller set it.
    EXPECT_EQ(session_.GetWorkingDirectory(), "/sub");
}

TEST_F(FtpListingsTest, NamesOnlyProbesEachNameAndListNamesGivesTheRawNames) {
    // Deliberately not the folder listed next, so that a probe which changes folder and fails to
    // return shows up in the check of the working folder below.
    session_.SetWorkingDirectory("/sub/deeper");
    auto entries = session_.ListDirectory("/sub", Options::ForceList | Options::NamesOnly);
    auto listed = ByName(entries);
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"/sub/deeper", "/sub/inner.txt"}));
    // A list of bare names does not tell files from folders; these types come from the probes.
    EXPECT_EQ(listed["/sub/deeper"].Type, FtpEntryType::Directory);
    EXPECT_EQ(listed["/sub/inner.txt"].Type, FtpEntryType::File);
    EXPECT_EQ(listed["/sub/inner.txt"].Name(), "inner.txt");
    EXPECT_EQ(session_.GetWorkingDirectory(), "/sub/deeper");  // every probe came back

    // Names only on a server with machine listings still lists with MLSD (sizes known).
    listed = ByName(session_.ListDirectory("/sub", Options::NamesOnly));
    EXPECT_EQ(listed["/sub/inner.txt"].Size, 5);

    // The names come back without the folder, unlike FullName in an entry, and are sorted here
    // because the server picks the order.
    auto names = session_.ListNames("/sub");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deeper", "inner.txt"}));
    EXPECT_EQ(session_.ListNames(), (std::vector<std::string>{"leaf.txt"}));
}

TEST_F(FtpListingsTest, LinksResolveToTheirTargetsAndCyclesEnd) {
    // LinkEntry holds the end of the path, not the next link: /chain leads to /link and from there
    // to /data.bin, and both links report /data.bin.
    auto listed = ByName(session_.ListDirectory("/", Options::ForceList | Options::ResolveLinks));
    for (const char* link : {"/link", "/chain"}) {
        SCOPED_TRACE(link);
        // The lines below dereference LinkEntry, so a null pointer has to end the test here.
        ASSERT_NE(listed[link].LinkEntry, nullptr);
        EXPECT_EQ(listed[link].LinkEntry->FullName, "/data.bin");
        EXPECT_EQ(listed[link].LinkEntry->Type, FtpEntryType::File);
        EXPECT_EQ(listed[link].LinkEntry->Size, 1000);
        EXPECT_TRUE(listed[link].LinkEntry->Modified == Fixed);  // completed with MDTM
    }
    // A cycle leaves the entry in the listing without a LinkEntry; it neither fails the listing
    // nor runs forever. A plain file has none either.
    EXPECT_EQ(listed["/loop-a"].LinkEntry, nullptr);
    EXPECT_EQ(listed["/data.bin"].LinkEntry, nullptr);

    // A maximum counts the hops from link to link: the chain needs one.
    EXPECT_FALSE(session_.ResolveLink(listed["/chain"], 1).has_value());
    // /chain to /link to /data.bin needs a maximum of 2, while /link to /data.bin gets by with 1.
    EXPECT_TRUE(session_.ResolveLink(listed["/chain"], 2).has_value());
    EXPECT_TRUE(session_.ResolveLink(listed["/link"], 1).has_value());
    for (int maximum : {0, -1, 30})
        EXPECT_FALSE(session_.ResolveLink(listed["/loop-a"], maximum).has_value());
    // The third argument reports the hops made. Going round loop-a and loop-b uses up the whole
    // maximum, so 7 allowed gives 7 counted.
    int hops = 0;
    EXPECT_FALSE(session_.ResolveLink(listed["/loop-a"], 7, hops).has_value());
    EXPECT_EQ(hops, 7);

    // An empty result means that no target was reached. An entry that is not a link, or a link
    // without a target, is a wrong call and throws instead.
    EXPECT_THROW(session_.ResolveLink(listed["/data.bin"]), FtpError);
    FtpDirectoryEntry noTarget = listed["/link"];
    noTarget.LinkTarget.reset();
    EXPECT_THROW(session_.ResolveLink(noTarget), FtpError);
}

TEST_F(FtpListingsTest, EntryInfoComesFromMlstAndFailuresAreClear) {
    auto entry = session_.GetEntryInfo("/data.bin");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->FullName, "/data.bin");
    EXPECT_EQ(entry->Type, FtpEntryType::File);
    EXPECT_EQ(entry->Size, 1000);
    EXPECT_TRUE(entry->Modified == Fixed);
    entry = session_.GetEntryInfo("/sub");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->Type, FtpEntryType::Directory);
    // A missing path gives an empty result here, whereas the listing calls below throw for the
    // same path.
    EXPECT_FALSE(session_.GetEntryInfo("/missing").has_value());

    EXPECT_THROW(session_.ListDirectory("/missing"), FtpReplyError);
    EXPECT_THROW(session_.ListDirectory("/missing", Options::ForceList), FtpReplyError);
    EXPECT_THROW(session_.ListNames("/missing"), FtpReplyError);
    // The session stays usable.
    EXPECT_EQ(Names(session_.ListDirectory("/sub/deeper")),
              (std::vector<std::string>{"/sub/deeper/leaf.txt"}));
}

// Does not use the fixture: this server has its own folder, login and trust setup, and paths do
// not start at "/".
TEST(FtpVsftpdListings, RecursiveListFollowsFolderHeadersAndLinksResolve) {
    TempDir root;
    // vsftpd serves anonymous users under an unprivileged account when started by root.
    std::filesystem::permissions(root.Path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    // One level below the served folder, so that "tree" can be listed by a relative name.
    MakeTree(root.Path() / "tree");
    testsupport::VsftpdServer server(root.Path());
    // Declared before the session and therefore released after it.
    ftptest::ScopedTrust trust;
    FtpSession session;
    ftptest::UseVsftpd(session, server.Port());
    // Without a chroot, anonymous users start in the served folder, which is not "/".
    const std::string tree = session.GetWorkingDirectory() + "/tree";

    auto entries = session.ListDirectory("tree", Options::ForceList | Options::AllFiles | Options::Recursive);
    std::vector<std::string> expected;
    // Written in sorted order, because Names sorts and the vectors are compared position by
    // position. The shared prefix does not change that order.
    for (const char* name : {"/.hidden", "/chain", "/data.bin", "/link", "/loop-a", "/loop-b", "/sub",
                             "/sub/deeper", "/sub/deeper/leaf.txt", "/sub/inner.txt"})
        expected.push_back(tree + name);
    EXPECT_EQ(Names(entries), expected);
    auto listed = ByName(entries);
    EXPECT_EQ(listed[tree + "/sub/deeper/leaf.txt"].Size, 4);
    EXPECT_EQ(listed[tree + "/sub/deeper"].Type, FtpEntryType::Directory);

    // Without -a the hidden file stays hidden; without -R the subfolders are not entered.
    EXPECT_EQ(ByName(session.ListDirectory("tree", Options::ForceList)).count(tree + "/.hidden"), 0u);
    // The top level holds seven entries; without .hidden six remain: chain, data.bin, link,
    // loop-a, loop-b and sub.
    EXPECT_EQ(session.ListDirectory("tree").size(), 6u);

    listed = ByName(session.ListDirectory("tree", Options::ResolveLinks | Options::Modify | Options::Size));
    ASSERT_NE(listed[tree + "/chain"].LinkEntry, nullptr);
    EXPECT_EQ(listed[tree + "/chain"].LinkEntry->FullName, tree + "/data.bin");
    EXPECT_EQ(listed[tree + "/chain"].LinkEntry->Size, 1000);
    EXPECT_TRUE(listed[tree + "/chain"].LinkEntry->Modified == Fixed);
    EXPECT_TRUE(listed[tree + "/data.bin"].Modified == Fixed);  // vsftpd's listing leaves dates to MDTM
    // The cycle ends without a target here as well, with links read from a UNIX listing.
    EXPECT_EQ(listed[tree + "/loop-b"].LinkEntry, nullptr);

    // A folder whose name has blanks lists whole, recursive or not.
    testsupport::WriteFile(root.Path() / "tree/sub/my folder/a b.txt", "ab");
    testsupport::WriteFile(root.Path() / "tree/sub/my folder/deeper/c.txt", "c");
    EXPECT_EQ(Names(session.ListDirectory("tree/sub/my folder")),
              (std::vector<std::string>{tree + "/sub/my folder/a b.txt", tree + "/sub/my folder/deeper"}));
    // In a recursive listing the folder comes from a header line, so a header with blanks must be
    // taken whole or c.txt would land under a wrong path.
    EXPECT_EQ(Names(session.ListDirectory("tree/sub/my folder", Options::ForceList | Options::Recursive)),
              (std::vector<std::string>{tree + "/sub/my folder/a b.txt", tree + "/sub/my folder/deeper",
                                        tree + "/sub/my folder/deeper/c.txt"}));

    // Probing has to cope with blanks too: "my folder" must be recognised as a folder.
    auto names = ByName(session.ListDirectory("tree/sub", Options::NamesOnly));
    EXPECT_EQ(names[tree + "/sub/deeper"].Type, FtpEntryType::Directory);
    EXPECT_EQ(names[tree + "/sub/inner.txt"].Type, FtpEntryType::File);
    EXPECT_EQ(names[tree + "/sub/my folder"].Type, FtpEntryType::Directory);
    // data.bin exists, so the error concerns the command and not the path. A missing path on a
    // server with MLST gives an empty result instead.
    EXPECT_THROW(session.GetEntryInfo(tree + "/data.bin"), InvalidOperationError);  // no MLST here

    // A forced delete of a relative folder removes what lies below it; a link stops it.
    session.DeleteDirectory("tree/sub", true);
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "tree/sub"));
    EXPECT_THROW(session.DeleteDirectory("tree", true), FtpError);
    EXPECT_TRUE(std::filesystem::exists(root.Path() / "tree/data.bin"));
}

}  // namespace
}  // namespace launchercore
