// The forwarder's decisions without a real platform: which program is a candidate and in which
// order, and the exit code of each hand-over outcome. Forwarder_test.cpp runs the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "urlforwarder/Forwarder.h"

using namespace urlforwarder;
namespace fs = std::filesystem;

TEST(CandidateOrder, SecondEditionFirstOtherwiseWalkOrder) {
    // The input stands for the order of a walk, with the two editions mixed, so that both the
    // regrouping and the kept order show in the result.
    std::vector<fs::path> found{"/a/Corvessa Tavrin.exe", "/a/Corvessa Quenly.exe", "/b/Corvessa Tavrin Beta.exe",
                                "/b/x/Corvessa Quenly.EXE", "/c/Corvessa Quenly and Corvessa Tavrin.exe"};
    // Stable, because the two Quenly files compare as equivalent: /a stays ahead of /b/x, and the
    // capitals in .EXE make no difference.
    std::stable_sort(found.begin(), found.end(), CandidateComesFirst);
    EXPECT_EQ(found, (std::vector<fs::path>{"/a/Corvessa Quenly.exe", "/b/x/Corvessa Quenly.EXE",
                                            "/a/Corvessa Tavrin.exe", "/b/Corvessa Tavrin Beta.exe",
                                            "/c/Corvessa Quenly and Corvessa Tavrin.exe"}));
    // The address follows from the edition in the file name; an addition such as Beta does not
    // change it.
    EXPECT_EQ(HandOverAddress("/a/Corvessa Tavrin.exe"), "127.0.0.5");
    EXPECT_EQ(HandOverAddress("/a/Corvessa Tavrin Beta.exe"), "127.0.0.5");
    EXPECT_EQ(HandOverAddress("/a/Corvessa Quenly.exe"), "127.0.0.55");
    EXPECT_EQ(HandOverAddress("/Tavrin/Corvessa Quenly.exe"), "127.0.0.55");  // the stem decides
}

TEST(FindCandidates, WalksDepthFirstSkippingLinkedFoldersAndBrokenEntries) {
    testsupport::TempDir dir("urlforwarder-walk");
    const fs::path root = dir.Path();
    // The file in elsewhere can be reached directly and through the link made below, but is
    // expected once. notes.txt checks that other files are left out.
    for (const char* file : {"a/Corvessa Quenly.exe", "a/deep/er/Corvessa Tavrin.exe", "a/deep/Corvessa Quenly.exe",
                             "b/Corvessa Tavrin.exe", "b/c/Corvessa Quenly.exe", "Corvessa Quenly.exe",
                             "elsewhere/Corvessa Tavrin.exe", "b/c/notes.txt"})
        testsupport::WriteFile(root / file, "x");
    // It carries a candidate's name, so a check of the name alone would list it.
    fs::create_directories(root / "Corvessa Tavrin.exe");         // a folder, not a file
    fs::create_symlink(root / "elsewhere", root / "b/linked");     // listed, not entered
    fs::create_symlink(root / "Corvessa Quenly.exe", root / "a/Corvessa Quenly link.exe");  // a file through a link
    fs::create_symlink(root / "missing", root / "a/Corvessa Tavrin dangling.exe");
    // Following this link leads back to itself and ends in an error, which must not stop the walk
    // or add an entry.
    fs::create_symlink("Corvessa Quenly loop.exe", root / "Corvessa Quenly loop.exe");

    std::vector<fs::path> found = FindCandidates(root);
    std::vector<fs::path> relative;
    // Relative paths make the expectations independent of where the temporary folder lies.
    for (const fs::path& p : found) relative.push_back(p.lexically_relative(root));
    std::vector<fs::path> expected{"a/Corvessa Quenly.exe",       "a/deep/er/Corvessa Tavrin.exe",
                                   "a/deep/Corvessa Quenly.exe",  "b/Corvessa Tavrin.exe",
                                   "b/c/Corvessa Quenly.exe",     "Corvessa Quenly.exe",
                                   "elsewhere/Corvessa Tavrin.exe", "a/Corvessa Quenly link.exe"};
    // Sorted copies compare the contents alone; relative keeps the order of the walk for the check
    // below.
    std::vector<fs::path> sortedFound = relative, sortedExpected = expected;
    std::sort(sortedFound.begin(), sortedFound.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedFound, sortedExpected);

    // Whatever order the file system lists entries in, each folder's subtree comes as one run.
    for (const char* folder : {"a", "a/deep", "b", "b/c", "elsewhere"}) {
        auto inside = [&](const fs::path& p) { return p.string().starts_with(std::string(folder) + "/"); };
        // For "b", first is the earliest path below b and last lies one past the latest.
        // b/Corvessa Tavrin.exe and b/c/Corvessa Quenly.exe may come in either order, but a path
        // below a between them would fail the check.
        auto first = std::find_if(relative.begin(), relative.end(), inside);
        auto last = std::find_if(relative.rbegin(), relative.rend(), inside).base();
        EXPECT_TRUE(std::all_of(first, last, inside)) << folder;
    }
    // A root that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(FindCandidates(root / "no such folder").empty());
}

namespace {

// Answers every platform question with fixed values, to reach each outcome of the hand-over.
class FixedPlatform : public ForwarderPlatform {
public:
    fs::path Own;
    // The fields from Own to StartAnswer are answers that a test may set before the run; SentTo
    // and Payload are what the run leaves behind.
    HandOverStatus Status = HandOverStatus::Sent;
    std::optional<WindowHandle> Window;
    StartResult StartAnswer;
    std::string SentTo, Payload;

    fs::path OwnPath() override { return Own; }
    std::optional<WindowHandle> FindTitledWindow(const std::string&) override { return Window; }
    void BringToFront(WindowHandle) override {}
    HandOverStatus HandOver(const std::string& address, const std::string& payload) override {
        // Recorded whatever Status says, so the address and payload can be checked for the failing
        // outcomes too.
        SentTo = address;
        Payload = payload;
        return Status;
    }
    StartResult Start(const fs::path&, const std::string&) override { return StartAnswer; }
};

}  // namespace

TEST(RunForwarder, ReportsEachHandOverOutcomeWithItsExitCode) {
    testsupport::TempDir dir("urlforwarder-run");
    testsupport::WriteFile(dir / "Corvessa Quenly.exe", "x");
    // One row per outcome: what the platform reports, the exact text expected on the error stream,
    // and the exit code. SendFailed is the row with a message and still exit code 0.
    struct Case { HandOverStatus status; std::string message; int exitCode; };
    for (const Case& c : {Case{HandOverStatus::Sent, "", 0}, Case{HandOverStatus::SendFailed, "send() failed\n", 0},
                          Case{HandOverStatus::StartupFailed, "WSAStartup failed\n", 1},
                          Case{HandOverStatus::SocketFailed, "socket() failed\n", 1},
                          Case{HandOverStatus::InvalidAddress, "invalid ip: 127.0.0.55\n", 1},
                          Case{HandOverStatus::ConnectFailed, "connect() failed to 127.0.0.55:5000\n", 1},
                          Case{HandOverStatus::ForeignListener,
                               "link not sent: the listener at 127.0.0.55:5000 belongs to another user\n", 1}}) {
        // Made anew for each row, so a run that never calls HandOver leaves SentTo empty and
        // fails.
        FixedPlatform platform;
        platform.Own = dir / "urlforwarder";
        // Stands for a window that was found; FixedPlatform ignores the handle's number.
        platform.Window = 7;
        platform.Status = c.status;
        std::ostringstream errors;
        // Three arguments go in, and "link" alone is expected as the payload: the program name and
        // the extra argument must stay out of it.
        EXPECT_EQ(RunForwarder({"urlforwarder", "link", "ignored"}, platform, errors), c.exitCode);
        EXPECT_EQ(errors.str(), c.message);
        // This is the address for the Quenly file created above, the one candidate in the folder.
        EXPECT_EQ(platform.SentTo, "127.0.0.55");
        EXPECT_EQ(platform.Payload, "link");
    }
}
