// ctest-labels: server threaded
// Listing cases no real server shows on demand, against a scripted server: the command chosen
// for each option, continuation lines, folder headers, empty lines, completion queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "tests/publishing/ftp/FtpTestSupport.h"
#include "tests/support/ScriptedFtpServer.h"

namespace launchercore {
namespace {

using Options = FtpListingOptions;
using ftptest::SessionFor;
using testsupport::ScriptedFtpConnection;
using testsupport::ScriptedFtpServer;

// A server whose working folder starts as /home/u: listings by exact command (a command
// without a path lists the working folder; an empty listing for anything unknown), CWD into the
// given folders, MDTM 213 for files only, SIZE 213 42, DELE and RMD 250, the MLST replies in
// turn. Like servers met in the field it splits LIST arguments at blanks, so a LIST of a path
// with a blank lists nothing. Everything is set before Start: the server's threads only read it.
struct ListingServer {
    std::vector<std::string> features = {"MLST type*;size*;modify*;", "MDTM", "SIZE"};
    std::map<std::string, std::string> listings;
    std::set<std::string> folders = {"/", "/home/u"};
    std::vector<std::string> mlst;  // whole replies

    std::unique_ptr<ScriptedFtpServer> Start() {
        return std::make_unique<ScriptedFtpServer>([this](ScriptedFtpConnection& c) {
            c.Login(features);
            size_t mlstReplies = 0;
            std::string cwd = "/home/u";
            while (auto line = c.ReadLine()) {
                std::string verb = line->substr(0, line->find(' '));
                std::string argument = line->size() > verb.size() ? line->substr(verb.size() + 1) : "";
                if (verb == "QUIT") return c.Reply("221 bye");
                if (verb == "PWD") {
                    c.Reply("257 \"" + cwd + "\"");
                } else if (verb == "CWD") {
                    bool known = folders.contains(argument);
                    if (known) cwd = argument;
                    c.Reply(known ? "250 ok" : "550 no such folder");
                } else if (verb == "EPSV") {
                    c.Reply("229 Entering Extended Passive Mode (|||" + std::to_string(c.ListenForData()) +
                            "|)");
                } else if (verb == "MLSD" || verb == "LIST" || verb == "NLST") {
                    c.AcceptData();
                    c.Reply("150 here it comes");
                    std::string flags = argument.starts_with('-') ? argument.substr(0, argument.find(' ')) : "";
                    std::string path = argument.substr(std::min(argument.size(), flags.empty() ? 0 : flags.size() + 1));
                    std::string command = path.empty() ? verb + (flags.empty() ? "" : " " + flags) + " " + cwd : *line;
                    auto listing = listings.find(command);
                    bool split = verb == "LIST" && path.find(' ') != std::string::npos;
                    c.SendData(split || listing == listings.end() ? "" : listing->second);
                    c.CloseData();
                    c.Reply("226 done");
                } else if (verb == "MDTM") {
                    c.Reply(folders.contains(argument) ? "550 not a plain file" : "213 20200102030405");
                } else if (verb == "SIZE") {
                    c.Reply("213 42");
                } else if (verb == "DELE" || verb == "RMD") {
                    c.Reply("250 ok");
                } else if (verb == "MLST") {
                    c.Send(mlstReplies < mlst.size() ? mlst[mlstReplies++] : "550 not scripted\r\n");
                } else {
                    c.Reply(verb == "TYPE" ? "200 ok" : "502 not scripted");
                }
            }
        });
    }
};

std::vector<std::string> Listed(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const auto& command : commands)
        if (command.starts_with("MLSD") || command.starts_with("LIST") || command.starts_with("NLST"))
            out.push_back(command);
    return out;
}

size_t Count(const std::vector<std::string>& commands, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                             [&](const std::string& c) { return c.starts_with(prefix); }));
}

TEST(FtpListingsScripted, TheCommandFollowsTheOptionsAndTheServersFeatures) {
    struct Case {
        bool machineList;
        std::string path;
        Options options;
        std::string command;
    };
    const Case cases[] = {
        {true, "", Options::None, "MLSD /home/u"},
        {true, "sub", Options::None, "MLSD /home/u/sub"},
        {true, "./sub", Options::None, "MLSD /home/u/sub"},
        {true, "/abs", Options::None, "MLSD /abs"},
        {true, "sub", Options::NamesOnly, "MLSD /home/u/sub"},
        {true, "sub", Options::ForceList | Options::AllFiles, "LIST -a /home/u/sub"},
        {true, "sub", Options::ForceList | Options::AllFiles | Options::Recursive, "LIST -aR /home/u/sub"},
        {true, "sub", Options::ForceList | Options::Recursive, "LIST -R /home/u/sub"},
        {true, "sub", Options::ForceList | Options::NamesOnly, "NLST /home/u/sub"},
        {true, "sub", Options::ForceList | Options::LongList | Options::AllFiles, "LIST -l /home/u/sub"},
        {true, "sub", Options::ForceList | Options::NoPath, "LIST"},
        {false, "sub", Options::None, "LIST /home/u/sub"},
        {false, "sub", Options::AllFiles | Options::Recursive, "LIST -aR /home/u/sub"},
        {false, "sub", Options::NamesOnly, "NLST /home/u/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ListingServer script;
        if (!c.machineList) script.features = {"MDTM", "SIZE"};
        auto server = script.Start();
        auto session = SessionFor(*server);
        EXPECT_TRUE(session->ListDirectory(c.path, c.options).empty());
        session->Dispose();
        EXPECT_EQ(Listed(server->Commands()), std::vector<std::string>{c.command});
        // Listings are read in image mode, and MLSD only on a server that offers it.
        EXPECT_EQ(Count(server->Commands(), "TYPE I"), 1u);
    }
}

TEST(FtpListingsScripted, RecursiveHeadersContinuationsAndDotsShapeTheEntries) {
    ListingServer script;
    script.features = {"SIZE"};
    script.listings["LIST -aR /home/u"] =
        "total 2\r\n"
        "drwxr-xr-x 2 u g 4096 Jan 01  2020 .\r\n"
        "drwxr-xr-x 2 u g 4096 Jan 01  2020 ..\r\n"
        "-rw-r--r-- 1 u g 10 Jan 01  2020 top.txt\r\n"
        "drwxr-xr-x 2 u g 4096 Jan 01  2020 sub\r\n"
        "\r\n"
        "/home/u/sub:\r\n"
        "-rw-r--r-- 1 u g 20 Jan 01  2020\r\n"
        " spread.txt\r\n"
        "this line is no entry\r\n"
        "-rw-r--r-- 1 u g 30 Mar 04  2021 below.txt\r\n"
        "\r\n"
        "./sub/deeper:\r\n"  // some servers name the folders relative to the one listed
        "-rw-r--r-- 1 u g 40 Mar 04  2021 last.txt\r\n";
    // Without the recursive option a header line is just a line that parses to nothing.
    script.listings["LIST /home/u"] = script.listings["LIST -aR /home/u"];
    auto server = script.Start();
    auto session = SessionFor(*server);
    auto entries = session->ListDirectory("", Options::ForceList | Options::AllFiles | Options::Recursive);
    std::vector<std::pair<std::string, int64_t>> got;
    for (const auto& entry : entries) got.emplace_back(entry.FullName.value_or("?"), entry.Size);
    const std::vector<std::pair<std::string, int64_t>> expected = {{"/home/u/top.txt", 10},
                                                                   {"/home/u/sub", 4096},
                                                                   {"/home/u/sub/spread.txt", 20},
                                                                   {"/home/u/sub/below.txt", 30},
                                                                   {"/home/u/sub/deeper/last.txt", 40}};
    EXPECT_EQ(got, expected);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_TRUE(entries[3].Modified != FtpMinDate);  // no MDTM here: the listing's date is read

    EXPECT_EQ(session->ListDirectory("", Options::ForceList).size(), 5u);
    EXPECT_EQ(session->ListDirectory("", Options::ForceList)[2].FullName, "/home/u/spread.txt");
    session->Dispose();
}

TEST(FtpListingsScripted, CompletionAsksOnlyForWhatTheListingLacks) {
    ListingServer script;
    script.folders.insert("/home/u/dir");
    script.listings["MLSD /home/u"] =
        "type=file;size=7;modify=20190101000000; timed.txt\r\n"
        "type=file; untimed.txt\r\n"
        "type=dir; dir\r\n"
        "type=cdir;modify=20190101000000; /home/u\r\n"
        "type=pdir; ..\r\n";
    script.listings["LIST /home/u"] =
        "-rw-r--r-- 1 u g 7 Jan 01  2019 timed.txt\r\n"
        "drwxr-xr-x 2 u g 4096 Jan 01  2019 dir\r\n";
    auto server = script.Start();
    auto session = SessionFor(*server);

    auto entries = session->ListDirectory("", Options::Modify | Options::Size);
    ASSERT_EQ(entries.size(), 3u);
    auto commands = server->Commands();
    // MDTM for the two entries without a time (the folder's is refused and stays unknown),
    // SIZE for the one file without a size; a folder gets 0 without asking.
    EXPECT_EQ(Count(commands, "MDTM"), 2u);
    EXPECT_EQ(Count(commands, "SIZE /home/u/untimed.txt"), 1u);
    EXPECT_EQ(Count(commands, "SIZE"), 1u);
    EXPECT_EQ(entries[0].Size, 7);
    EXPECT_EQ(entries[1].Size, 42);
    EXPECT_EQ(entries[2].Size, 0);
    EXPECT_TRUE(entries[0].Modified == std::chrono::system_clock::from_time_t(1546300800));
    EXPECT_TRUE(entries[1].Modified == std::chrono::system_clock::from_time_t(1577934245));
    EXPECT_TRUE(entries[2].Modified == FtpMinDate);

    // On LIST every entry is asked, even one whose line carried a date.
    size_t before = Count(server->Commands(), "MDTM");
    session->ListDirectory("", Options::ForceList | Options::Modify);
    EXPECT_EQ(Count(server->Commands(), "MDTM") - before, 2u);
    session->Dispose();
}

TEST(FtpListingsScripted, ListNamesKeepsEmptyLinesAndNamesOnlyProbesEachName) {
    ListingServer script;
    script.features = {};
    script.folders.insert("/home/u/b");
    script.listings["NLST /home/u"] = "a\r\n\r\nb\r\n";
    auto server = script.Start();
    auto session = SessionFor(*server);
    EXPECT_EQ(session->ListNames(), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(session->ListNames("."), (std::vector<std::string>{"a", "", "b"}));

    auto entries = session->ListDirectory("", Options::NamesOnly);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].FullName, "/home/u/a");
    EXPECT_EQ(entries[0].Type, FtpEntryType::File);
    EXPECT_EQ(entries[1].FullName, "/home/u/b");
    EXPECT_EQ(entries[1].Type, FtpEntryType::Directory);
    // One probe per name, each returning to the working folder.
    EXPECT_EQ(Count(server->Commands(), "CWD /home/u/"), 2u);
    EXPECT_EQ(Count(server->Commands(), "CWD /home/u"), 3u);

    // No machine listings: asking for one entry fails before anything is sent.
    size_t sent = server->Commands().size();
    EXPECT_THROW(session->GetEntryInfo("/home/u/a"), InvalidOperationError);
    EXPECT_EQ(server->Commands().size(), sent);
    session->Dispose();
}

TEST(FtpListingsScripted, EntryInfoReadsTheFactLineOfTheMlstReply) {
    ListingServer script;
    script.mlst = {
        "250-Listing /home/u/a.txt\r\n type=file;size=12;modify=20200102030405; /home/u/a.txt\r\n250 End\r\n",
        "250 End without facts\r\n", "550 no such file\r\n"};
    auto server = script.Start();
    auto session = SessionFor(*server);
    auto entry = session->GetEntryInfo("/home/u/a.txt");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->FullName, "/home/u/a.txt");
    EXPECT_EQ(entry->Size, 12);
    EXPECT_EQ(server->Commands().back(), "MLST /home/u/a.txt");
    EXPECT_FALSE(session->GetEntryInfo("/home/u/a.txt").has_value());  // a reply without facts

    EXPECT_FALSE(session->GetEntryInfo("/home/u/a.txt").has_value());
    session->Dispose();
}

TEST(FtpListingsScripted, NamesOnlyListingsLeaveOutTheDotEntries) {
    ListingServer script;
    script.features = {};
    script.folders.insert("/home/u/t");
    script.listings["NLST /home/u/t"] = ".\r\n..\r\nf\r\n";
    script.listings["NLST /home/u"] = "/home/u/.\r\n/home/u/..\r\nt\r\n";  // the listed path in front
    auto server = script.Start();
    auto session = SessionFor(*server);
    auto entries = session->ListDirectory("", Options::NamesOnly);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].FullName, "/home/u/t");
    EXPECT_EQ(session->ListNames("t"), (std::vector<std::string>{".", "..", "f"}));  // raw names stay raw

    session->DeleteDirectory("t", true, Options::NamesOnly);
    auto commands = server->Commands();
    EXPECT_EQ(Count(commands, "DELE"), 1u);
    EXPECT_EQ(Count(commands, "DELE /home/u/t/f"), 1u);
    EXPECT_EQ(commands.back(), "RMD t");
    session->Dispose();
}

TEST(FtpListingsScripted, AFolderWithBlanksIsListedFromInsideIt) {
    ListingServer script;
    script.features = {"SIZE"};
    script.folders.insert("/home/u/my folder");
    script.listings["LIST /home/u/my folder"] = "-rw-r--r-- 1 u g 5 Jan 01  2020 a b.txt\r\n";
    script.listings["LIST -a /home/u/my folder"] =
        "-rw-r--r-- 1 u g 5 Jan 01  2020 a b.txt\r\n-rw-r--r-- 1 u g 1 Jan 01  2020 .hidden\r\n";
    auto server = script.Start();
    auto session = SessionFor(*server);

    std::vector<std::string> names;
    for (const auto& entry : session->ListDirectory("my folder", Options::ForceList))
        names.push_back(entry.FullName.value_or("?"));
    EXPECT_EQ(names, std::vector<std::string>{"/home/u/my folder/a b.txt"});
    EXPECT_EQ(session->ListDirectory("/home/u/my folder", Options::ForceList | Options::AllFiles).size(), 2u);
    EXPECT_EQ(session->GetWorkingDirectory(), "/home/u");  // back where it was
    EXPECT_EQ(Listed(server->Commands()), (std::vector<std::string>{"LIST", "LIST -a"}));

    session->DeleteDirectory("my folder", true, Options::ForceList);
    auto commands = server->Commands();
    EXPECT_EQ(Count(commands, "DELE /home/u/my folder/a b.txt"), 1u);
    EXPECT_EQ(commands.back(), "RMD my folder");
    session->Dispose();
}

TEST(FtpListingsScripted, AListingLongerThanTheLimitFailsAndTheSessionStaysInStep) {
    ListingServer script;
    script.features = {};
    const std::string line = std::string(4000, 'x') + "\r\n";
    std::string endless;
    while (endless.size() <= FtpSession::MaxListingSize) endless += line;
    script.listings["LIST /home/u"] = endless;
    script.listings["NLST /home/u"] = endless;
    auto server = script.Start();
    auto session = SessionFor(*server);
    EXPECT_THROW(session->ListDirectory(), FtpError);
    EXPECT_THROW(session->ListNames(), FtpError);
    EXPECT_EQ(session->GetWorkingDirectory(), "/home/u");
    session->Dispose();
}

}  // namespace
}  // namespace launchercore
