// ctest-labels: server
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/urlforwarder/kit/ForwarderTree.h"
#include "tests/urlforwarder/kit/Listeners.h"
#include "tests/urlforwarder/kit/XServer.h"
#include "urlforwarder/Forwarder.h"

using namespace urlforwardertest;
namespace fs = std::filesystem;

namespace {

// Serves both as the user a forwarder run is switched to, where Exec takes it as group id too, and
// as the owner of a foreign listener's socket.
constexpr uid_t nobody = 65534;
using Args = std::vector<std::string>;

// Nothing was started: a stand-in that would have been has had time to say so.
bool NotStarted(const fs::path& edition) { return !ForwarderTree::StartedWith(edition, 300); }

}  // namespace

// Runs without a display: no window can be found, so an edition is started or nothing happens.

TEST(ForwarderStart, NoCandidateExitsZeroWithoutOutput) {
    // The three files miss by one rule apiece: the first by its lower-case name, the second by its
    // extension, the third by a name that holds neither edition.
    ForwarderTree tree;
    fs::path lower = tree.AddEdition("corvessa quenly.exe");
    fs::path other = tree.AddEdition("sub/Corvessa Tavrin.txt");
    tree.AddEdition("sub/Other.exe");
    RunResult run = tree.Run({"corvessa://x"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Errors, "");
    EXPECT_TRUE(NotStarted(lower));
    EXPECT_TRUE(NotStarted(other));
}

TEST(ForwarderStart, NeitherRunningStartsQuenlyWithTheLinkAsItsOneArgument) {
    struct Case { Args args; Args started; };
    // The forwarder passes on the first argument and drops the rest. Blanks, quotes and a trailing
    // backslash must survive unsplit, and the invalid byte FF arrives as EF BF BD, which is
    // U+FFFD. No argument and an empty argument both start the edition with no arguments at all.
    for (const Case& c : {Case{{"corvessa://open?id=1"}, {"corvessa://open?id=1"}},
                          Case{{"a link with blanks and \"quotes\""}, {"a link with blanks and \"quotes\""}},
                          Case{{R"(C:\back\slash\\ "q" end\)", "further", "ignored"}, {R"(C:\back\slash\\ "q" end\)"}},
                          Case{{"caf\xC3\xA9"}, {"caf\xC3\xA9"}},
                          Case{{"bad\xFF" "byte"}, {"bad\xEF\xBF\xBD" "byte"}},
                          Case{{}, {}}, Case{{""}, {}}}) {
        // A fresh tree per case keeps the record of an earlier start from being taken for this
        // one.
        ForwarderTree tree;
        fs::path tavrin = tree.AddEdition("a/Corvessa Tavrin.exe");
        fs::path quenly = tree.AddEdition("b/c/Corvessa Quenly.exe");
        RunResult run = tree.Run(c.args);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        EXPECT_EQ(ForwarderTree::StartedWith(quenly), c.started);
        EXPECT_TRUE(NotStarted(tavrin));
    }
}

TEST(ForwarderStart, NameRulesOfEditionExecutables) {
    struct Case { const char* file; bool candidate; };
    // The edition name is matched with its case and may stand anywhere in the stem, as in "Old
    // Corvessa Quenly 2.exe". The extension is matched without regard to case, but has to be the
    // final one, so ".exe.bak" fails.
    for (const Case& c : {Case{"Corvessa Tavrin.EXE", true}, Case{"Corvessa Quenly.ExE", true},
                          Case{"Corvessa Tavrin Beta.exe", true}, Case{"Old Corvessa Quenly 2.exe", true},
                          Case{"corvessa tavrin.exe", false}, Case{"Corvessa quenly.exe", false},
                          Case{"Corvessa Tavrin.exe.bak", false}, Case{"Corvessa Tavrin", false},
                          Case{"Corvessa Quenly.ex", false}}) {
        ForwarderTree tree;
        fs::path edition = tree.AddEdition(fs::path("x") / c.file);
        RunResult run = tree.Run({"corvessa://x"});
        EXPECT_EQ(run.ExitCode, 0) << c.file;
        // The wait depends on the expectation: up to 5000 ms for a start that should come, which
        // normally ends early, and 300 ms for one that should not, which is spent in full.
        EXPECT_EQ(ForwarderTree::StartedWith(edition, c.candidate ? 5000 : 300).has_value(), c.candidate) << c.file;
    }
}

TEST(ForwarderStart, TwoCopiesStartTheOneTheWalkFindsFirst) {
    ForwarderTree tree;
    std::vector<fs::path> copies{tree.AddEdition("x/Corvessa Quenly.exe"), tree.AddEdition("y/z/Corvessa Quenly.exe"),
                                 tree.AddEdition("w/Corvessa Quenly.exe")};
    tree.AddEdition("Corvessa Tavrin.exe");
    // The expected copy is taken from FindCandidates itself, so the test does not depend on the
    // order in which a file system lists its folders.
    std::vector<fs::path> walk = urlforwarder::FindCandidates(tree.Forwarder().parent_path());
    fs::path first = *std::find_if(walk.begin(), walk.end(), [](const fs::path& p) {
        return p.filename() == "Corvessa Quenly.exe";
    });

    EXPECT_EQ(tree.Run({"l"}).ExitCode, 0);
    // Waiting for the expected copy first means the forwarder's choice has taken effect before the
    // short waits on the other two begin.
    EXPECT_TRUE(ForwarderTree::StartedWith(first));
    for (const fs::path& copy : copies) {
        if (copy != first) {
            EXPECT_TRUE(NotStarted(copy)) << copy;
        }
    }
}

TEST(ForwarderStart, FailedStartIsReportedWithTheErrorNumber) {
    ForwarderTree tree;
    fs::path quenly = tree.AddEdition("Corvessa Quenly.exe");
    // This takes away the execute bits that AddEdition set. Without a single one, exec fails with
    // EACCES even for root, and EACCES is the 13 in the expected message.
    fs::permissions(quenly, fs::perms::owner_read | fs::perms::owner_write);
    RunResult run = tree.Run({"l"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, "Failed to start: " + quenly.string() + " (ShellExecute error 13)\n");
}

TEST(ForwarderStart, OwnPathLongerThanTheClassicLimit) {
    // Three names of 120 characters and the separators between them make 362 characters before the
    // root and file name are added, while no single name exceeds the usual limit of 255.
    fs::path deep = fs::path(std::string(120, 'a')) / std::string(120, 'b') / std::string(120, 'c');
    ForwarderTree tree(deep);
    ASSERT_GT(tree.Forwarder().string().size(), 360u);
    fs::path quenly = tree.AddEdition("Corvessa Quenly.exe");
    EXPECT_EQ(tree.Run({"l"}).ExitCode, 0);
    EXPECT_EQ(ForwarderTree::StartedWith(quenly), Args{"l"});
}

TEST(ForwarderStart, FolderThatCannotBeOpenedIsSkipped) {
    // Switching user in the child needs root. A forwarder left running as root would also read the
    // locked folder despite its mode, and the test would show nothing.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the forwarder as another user";
    ForwarderTree tree;
    fs::path hidden = tree.AddEdition("locked/Corvessa Quenly.exe");
    fs::path open = tree.AddEdition("open/Corvessa Tavrin.exe");
    // The other user must be able to pass through the root to reach the forwarder copy, whatever
    // mode the temporary folder was created with.
    fs::permissions(tree.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // With rights for the owner alone, the other user can neither list this folder nor see the
    // Quenly in it, which would otherwise be preferred to the Tavrin.
    fs::permissions(tree.Root() / "locked", fs::perms::owner_all);
    fs::permissions(tree.Root() / "open", fs::perms::all);  // the stand-in writes its record there

    RunResult run = tree.Run({"l"}, {.AsUser = nobody});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(ForwarderTree::StartedWith(open), Args{"l"});
    EXPECT_TRUE(NotStarted(hidden));
}

// Runs with editions' windows on a private X server and listeners on the fixed hand-over port.
class ForwarderHandOver : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so X() is not used there while x_
        // is still empty.
        if (!xvfb_.Running()) GTEST_SKIP() << "Xvfb cannot start here (" << xvfb_.Problem() << ")";
        x_.emplace(xvfb_.Display());
    }

    // The display has to be passed explicitly, since the child's environment is stripped of the
    // DISPLAY the test itself was started with.
    RunResult Run(const Args& args) { return tree_.Run(args, {.Display = xvfb_.Display()}); }
    TestDisplay& X() { return *x_; }

    HandOverPortLock lock_;  // before any listener on the port exists
    Xvfb xvfb_;
    // Members are destroyed in reverse order, so this connection closes before xvfb_ goes, and the
    // port lock is released last. Listeners are locals of the test bodies and are gone by then.
    // Reordering these members would break that.
    std::optional<TestDisplay> x_;
    ForwarderTree tree_;
};

TEST_F(ForwarderHandOver, BothRunningOnlyQuenlyIsRaisedAndGetsTheLink) {
    LoopbackListener first("127.0.0.5"), second("127.0.0.55");
    fs::path tavrin = tree_.AddEdition("t/Corvessa Tavrin.exe");
    fs::path quenly = tree_.AddEdition("q/Corvessa Quenly.exe");
    unsigned long tavrinWindow = X().CreateWindow("Corvessa Tavrin");
    unsigned long quenlyWindow = X().CreateWindow("Corvessa Quenly");
    (void)tavrinWindow;

    RunResult run = Run({"corvessa://join?a=1 \"b\""});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    TestDisplay::Seen seen = X().Collect();
    // CreateWindow leaves its windows unmapped, so a map event here comes from the forwarder
    // restoring a window.
    EXPECT_EQ(seen.Mapped, std::vector<unsigned long>{quenlyWindow});
    EXPECT_EQ(seen.Activated, std::vector<unsigned long>{quenlyWindow});
    // The forwarder has already exited, but its connection and bytes wait in the listener's queue
    // until they are taken here.
    EXPECT_EQ(second.TakeConnection(), "corvessa://join?a=1 \"b\"");
    // A short wait replaces the default of 60 seconds, which would be spent in full when no
    // connection is expected.
    EXPECT_EQ(first.TakeConnection(300), std::nullopt);
    EXPECT_TRUE(NotStarted(tavrin));
    EXPECT_TRUE(NotStarted(quenly));
}

TEST_F(ForwarderHandOver, OnlyTavrinRunningIsRestoredAndGetsTheLinkAtItsAddress) {
    LoopbackListener first("127.0.0.5"), second("127.0.0.55");
    tree_.AddEdition("Corvessa Tavrin.exe");
    fs::path quenly = tree_.AddEdition("Corvessa Quenly.exe");
    // The title is set through the older WM_NAME property here, so the forwarder has to read that
    // one as well as _NET_WM_NAME.
    unsigned long tavrinWindow = X().CreateWindow("Corvessa Tavrin", TitleProperty::WmName);
    X().CreateWindow("Corvessa Quenly 2");

    EXPECT_EQ(Run({"link"}).ExitCode, 0);
    TestDisplay::Seen seen = X().Collect();
    EXPECT_EQ(seen.Mapped, std::vector<unsigned long>{tavrinWindow});
    EXPECT_EQ(seen.Activated, std::vector<unsigned long>{tavrinWindow});
    EXPECT_EQ(first.TakeConnection(), "link");
    EXPECT_EQ(second.TakeConnection(300), std::nullopt);
    EXPECT_TRUE(NotStarted(quenly));
}

TEST_F(ForwarderHandOver, LinkBytesArriveAsUtf8AndNoArgumentSendsNothing) {
    LoopbackListener second("127.0.0.55");
    tree_.AddEdition("Corvessa Quenly.exe");
    X().CreateWindow("Corvessa Quenly");
    struct Case { Args args; std::string bytes; };
    // The link travels as bare UTF-8 without length or terminator: the four-byte character arrives
    // unchanged, and the single byte FF becomes the three bytes of U+FFFD. The listener outlives
    // the loop, so the connection of one case must be taken before the next run.
    for (const Case& c : {Case{{"caf\xC3\xA9"}, "caf\xC3\xA9"}, Case{{"\xFF"}, "\xEF\xBF\xBD"},
                          Case{{"\xF0\x9F\x98\x80 x"}, "\xF0\x9F\x98\x80 x"}, Case{{}, ""}}) {
        EXPECT_EQ(Run(c.args).ExitCode, 0);
        EXPECT_EQ(second.TakeConnection(), c.bytes);  // an empty link: a connection closed without data
    }
}

TEST_F(ForwarderHandOver, OnlyAnExactTitleCountsAsRunning) {
    LoopbackListener first("127.0.0.5"), second("127.0.0.55");
    fs::path quenly = tree_.AddEdition("Corvessa Quenly.exe");
    // The near misses are a suffix, a leading blank, a trailing blank, another case and a bare
    // prefix. With none accepted, the edition counts as not running and is started with the link.
    for (const char* title : {"Corvessa Quenly - Document", " Corvessa Quenly", "Corvessa Quenly ", "corvessa quenly",
                              "Corvessa"})
        X().CreateWindow(title);

    EXPECT_EQ(Run({"l"}).ExitCode, 0);
    EXPECT_TRUE(X().Collect().Mapped.empty());
    EXPECT_EQ(ForwarderTree::StartedWith(quenly), Args{"l"});
    EXPECT_EQ(second.TakeConnection(300), std::nullopt);
}

TEST_F(ForwarderHandOver, LongerStemIsRecognisedByItsOwnTitle) {
    LoopbackListener first("127.0.0.5");
    tree_.AddEdition("Corvessa Tavrin Beta.exe");
    // The title to match is the stem of the file found, "Corvessa Tavrin Beta", and not the plain
    // edition name. The address is still Tavrin's.
    unsigned long window = X().CreateWindow("Corvessa Tavrin Beta");
    EXPECT_EQ(Run({"l"}).ExitCode, 0);
    EXPECT_EQ(X().Collect().Activated, std::vector<unsigned long>{window});
    EXPECT_EQ(first.TakeConnection(), "l");
}

TEST_F(ForwarderHandOver, WindowManagersClientListIsUsedWhenPresent) {
    LoopbackListener first("127.0.0.5"), second("127.0.0.55");
    tree_.AddEdition("Corvessa Tavrin.exe");
    tree_.AddEdition("Corvessa Quenly.exe");
    X().CreateWindow("Corvessa Quenly");  // a root child, but not a managed client
    unsigned long tavrinWindow = X().CreateWindow("Corvessa Tavrin");
    X().SetClientList({tavrinWindow});

    EXPECT_EQ(Run({"l"}).ExitCode, 0);
    EXPECT_EQ(first.TakeConnection(), "l");
    EXPECT_EQ(second.TakeConnection(300), std::nullopt);
}

TEST_F(ForwarderHandOver, NoListenerIsAConnectFailure) {
    tree_.AddEdition("Corvessa Quenly.exe");
    // The window makes the edition count as running, so the forwarder tries to connect, and
    // nothing listens at that address.
    X().CreateWindow("Corvessa Quenly");
    RunResult run = Run({"l"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, "connect() failed to 127.0.0.55:5000\n");
}

TEST_F(ForwarderHandOver, UnansweredConnectGivesUpAfterATimeOut) {
    // A backlog of 0 leaves room for one waiting connection, so the three attempts of FillQueue
    // are enough to fill it.
    LoopbackListener full("127.0.0.55", 5000, std::nullopt, 0);
    full.FillQueue();
    tree_.AddEdition("Corvessa Quenly.exe");
    X().CreateWindow("Corvessa Quenly");
    RunResult run = Run({"l"});  // the run itself is bounded well above the forwarder's time-out
    // A run killed at RunProgram's limit would give -1, so 1 proves that the forwarder gave up by
    // itself.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, "connect() failed to 127.0.0.55:5000\n");
}

TEST_F(ForwarderHandOver, ListenerOfAnotherUserGetsNothing) {
    // Without root, setfsuid leaves the user unchanged, and the socket would belong to the test's
    // own user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a listener as another user";
    LoopbackListener foreign("127.0.0.55", 5000, nobody);
    fs::path quenly = tree_.AddEdition("Corvessa Quenly.exe");
    X().CreateWindow("Corvessa Quenly");

    RunResult run = Run({"secret link"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, "link not sent: the listener at 127.0.0.55:5000 belongs to another user\n");
    // Both outcomes pass: no connection, or one closed without data. What counts is that not one
    // byte of the link reached the listener.
    std::optional<std::string> received = foreign.TakeConnection(300);
    EXPECT_EQ(received.value_or(""), "");
    EXPECT_TRUE(NotStarted(quenly));
}
