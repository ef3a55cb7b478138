/*
 * Tests the forwarder's building blocks, from text handling up to a complete run, without a window
 * system or a connection. The candidate walk uses real files and links in a temporary folder,
 * while the listener test feeds made-up socket tables in the layout of /proc/net/tcp. In the last
 * test RunForwarder gets a FixedPlatform, which returns a chosen status and records the address
 * and payload it was given, so that message, exit code and hand-over are checked together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <arpa/inet.h>
#include <cstring>

#include "tests/support/TempDir.h"
#include "urlforwarder/CommandLineQuoting.h"
#include "urlforwarder/Forwarder.h"
#include "urlforwarder/Utf8Text.h"
#include "urlforwarder/linux/ListenerOwner.h"

using namespace urlforwarder;
namespace fs = std::filesystem;

TEST(Utf8Text, KeepsValidTextAndReplacesEachInvalidSequence) {
    struct Case { std::string in, out; };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // The number of replacements matters. C0 and AF cannot begin a character, so they give two; ED
    // A0 80 would be a surrogate and F4 90 80 80 lies above U+10FFFF, so there each byte is
    // replaced. E2 82 is a good start cut short by the x and gives one. The explicit length 3
    // keeps the zero byte in the last case.
    for (const Case& c : {Case{"plain link", "plain link"}, Case{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                          Case{"a\xFF" "b", "a" + r + "b"}, Case{"\xC3", r}, Case{"\xC0\xAF", r + r},
                          Case{"\xED\xA0\x80", r + r + r}, Case{"\xE2\x82" "x", r + "x"},
                          Case{"\xF4\x90\x80\x80", r + r + r + r}, Case{std::string("a\0b", 3), std::string("a\0b", 3)}}) {
        EXPECT_EQ(ReplaceInvalidUtf8(c.in), c.out) << c.in;
    }
}

namespace {

// The usual Windows split of one command-line argument (what the started program sees).
std::string splitOneArgument(const std::string& line) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
        if (i < line.size() && line[i] == '"') {
            // Half of the backslashes are real. With three before the quote, one is kept and the
            // odd one makes the quote literal; with two, one is kept and the quote opens or closes
            // quoting.
            out.append(backslashes / 2, '\\');
            if (backslashes % 2) {
                out += '"';
            } else {
                quoted = !quoted;
            }
            ++i;
        } else {
            out.append(backslashes, '\\');
            if (i < line.size()) {
                EXPECT_TRUE(quoted || line[i] != ' ') << "unquoted blank in " << line;
                out += line[i++];
            }
        }
    }
    EXPECT_FALSE(quoted) << line;
    return out;
}

}  // namespace

TEST(CommandLineQuoting, WritesOneArgumentThatSplitsBackUnchanged) {
    struct Case { std::string in, quoted; };
    for (const Case& c : {Case{"a", R"("a")"}, Case{"two words", R"("two words")"},
                          Case{R"(say "hi")", R"("say \"hi\"")"}, Case{R"(C:\path\)", R"("C:\path\\")"},
                          Case{R"(a\"b)", R"("a\\\"b")"}, Case{R"(a\\b)", R"("a\\b")"},
                          Case{"caf\xC3\xA9", "\"caf\xC3\xA9\""}}) {
        EXPECT_EQ(QuoteArgument(c.in), c.quoted) << c.in;
    }
    for (const std::string link : {"", "x", R"(\)", R"(\\)", R"(")", R"(\")", R"(\\"\\)", R"(a b\ "c" \\d\)",
                                   "corvessa://join?room=1&name=\"A B\"\\", "\t tab"}) {
        EXPECT_EQ(splitOneArgument(QuoteArgument(link)), link) << link;
    }
}

TEST(CandidateOrder, SecondEditionFirstOtherwiseWalkOrder) {
    // The last name contains both editions and is expected among the later files, so the presence
    // of Quenly alone does not put a file first.
    std::vector<fs::path> found{"/a/Corvessa Tavrin.exe", "/a/Corvessa Quenly.exe", "/b/Corvessa Tavrin Beta.exe",
                                "/b/x/Corvessa Quenly.EXE", "/c/Corvessa Quenly and Corvessa Tavrin.exe"};
    // Files of the same group compare as equivalent, so the sort has to be stable for them to keep
    // their walk order.
    std::stable_sort(found.begin(), found.end(), CandidateComesFirst);
    EXPECT_EQ(found, (std::vector<fs::path>{"/a/Corvessa Quenly.exe", "/b/x/Corvessa Quenly.EXE",
                                            "/a/Corvessa Tavrin.exe", "/b/Corvessa Tavrin Beta.exe",
                                            "/c/Corvessa Quenly and Corvessa Tavrin.exe"}));
    EXPECT_EQ(HandOverAddress("/a/Corvessa Tavrin.exe"), "127.0.0.5");
    EXPECT_EQ(HandOverAddress("/a/Corvessa Tavrin Beta.exe"), "127.0.0.5");
    EXPECT_EQ(HandOverAddress("/a/Corvessa Quenly.exe"), "127.0.0.55");
    EXPECT_EQ(HandOverAddress("/Tavrin/Corvessa Quenly.exe"), "127.0.0.55");  // the stem decides
}

TEST(FindCandidates, WalksDepthFirstSkippingLinkedFoldersAndBrokenEntries) {
    testsupport::TempDir dir("urlforwarder-walk");
    const fs::path root = dir.Path();
    for (const char* file : {"a/Corvessa Quenly.exe", "a/deep/er/Corvessa Tavrin.exe", "a/deep/Corvessa Quenly.exe",
                             "b/Corvessa Tavrin.exe", "b/c/Corvessa Quenly.exe", "Corvessa Quenly.exe",
                             "elsewhere/Corvessa Tavrin.exe", "b/c/notes.txt"})
        testsupport::WriteFile(root / file, "x");
    fs::create_directories(root / "Corvessa Tavrin.exe");         // a folder, not a file
    fs::create_symlink(root / "elsewhere", root / "b/linked");     // listed, not entered
    fs::create_symlink(root / "Corvessa Quenly.exe", root / "a/Corvessa Quenly link.exe");  // a file through a link
    fs::create_symlink(root / "missing", root / "a/Corvessa Tavrin dangling.exe");
    // A link to itself: resolving it gives an error instead of a file, and the walk must carry on
    // past it.
    fs::create_symlink("Corvessa Quenly loop.exe", root / "Corvessa Quenly loop.exe");

    std::vector<fs::path> found = FindCandidates(root);
    std::vector<fs::path> relative;
    for (const fs::path& p : found) relative.push_back(p.lexically_relative(root));
    std::vector<fs::path> expected{"a/Corvessa Quenly.exe",       "a/deep/er/Corvessa Tavrin.exe",
                                   "a/deep/Corvessa Quenly.exe",  "b/Corvessa Tavrin.exe",
                                   "b/c/Corvessa Quenly.exe",     "Corvessa Quenly.exe",
                                   "elsewhere/Corvessa Tavrin.exe", "a/Corvessa Quenly link.exe"};
    // A directory lists its entries in no fixed order, so the contents are compared sorted; the
    // grouping is checked below on the unsorted list.
    std::vector<fs::path> sortedFound = relative, sortedExpected = expected;
    std::sort(sortedFound.begin(), sortedFound.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedFound, sortedExpected);

    // Whatever order the file system lists entries in, each folder's subtree comes as one run.
    for (const char* folder : {"a", "a/deep", "b", "b/c", "elsewhere"}) {
        // The added slash keeps "a" from matching other names that merely begin with a.
        auto inside = [&](const fs::path& p) { return p.string().starts_with(std::string(folder) + "/"); };
        auto first = std::find_if(relative.begin(), relative.end(), inside);
        // base() points one past the last match, so the range runs from the first to the last path
        // inside the folder, and a path from elsewhere in between fails all_of.
        auto last = std::find_if(relative.rbegin(), relative.rend(), inside).base();
        EXPECT_TRUE(std::all_of(first, last, inside)) << folder;
    }
    EXPECT_TRUE(FindCandidates(root / "no such folder").empty());
}

TEST(ListenerOwner, JudgesTheListenerThatTakesTheConnection) {
    const std::string tcpHeading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // In the kernel's table, state 0A is a listening socket and 01 an established connection.
    auto row = [](const std::string& local, const std::string& state, int uid) {
        return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
               std::to_string(uid) + "        0 1 1 0000000000000000 100 0 0 10 0\n";
    };
    // 127.0.0.55 as the table prints it on this machine; the port is 5000 (hex 1388).
    in_addr a{};
    inet_pton(AF_INET, "127.0.0.55", &a);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", a.s_addr);
    const std::string exact = std::string(hex) + ":1388", any = "00000000:1388";
    in6_addr m{};
    inet_pton(AF_INET6, "::ffff:127.0.0.55", &m);
    std::string mapped;
    // An IPv6 address is printed as four such words, 32 digits in all. Afterwards hex holds the
    // last word, which for this mapped address equals the IPv4 one, so the other-port case below
    // can still use it.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word;
        std::memcpy(&word, reinterpret_cast<const char*>(&m) + 4 * i, 4);
        std::snprintf(hex, sizeof hex, "%08X", word);
        mapped += hex;
    }
    const std::string any6 = std::string(32, '0') + ":1388";

    struct Case { std::string tcp, tcp6; bool own; const char* what; };
    // A listener on the exact address decides over a wildcard. With wildcards alone, one foreign
    // listener in either table is enough for a no.
    for (const Case& c : {
             Case{row(exact, "0A", 1000), "", true, "own exact listener"},
             Case{row(exact, "0A", 1001), "", false, "foreign exact listener"},
             Case{row(exact, "0A", 1000) + row(any, "0A", 1001), "", true, "exact wins over a foreign wildcard"},
             Case{row(any, "0A", 1001), "", false, "foreign wildcard"},
             Case{"", row(any6, "0A", 1001), false, "foreign IPv6 wildcard"},
             Case{"", row(mapped + ":1388", "0A", 1001), false, "foreign mapped exact listener"},
             Case{row(any, "0A", 1000), row(any6, "0A", 1001), false, "one foreign candidate among wildcards"},
             Case{row(exact, "01", 1000), "", false, "no listener, only a connection"},
             Case{row(std::string(hex) + ":1389", "0A", 1000), "", false, "other port"},
             Case{"", "", false, "nothing"}}) {
        EXPECT_EQ(ListenerBelongsTo(tcpHeading + c.tcp, tcpHeading + c.tcp6, "127.0.0.55", 5000, 1000), c.own)
            << c.what;
    }
}

namespace {

// Answers every platform question with fixed values, to reach each outcome of the hand-over.
class FixedPlatform : public ForwarderPlatform {
public:
    fs::path Own;
    HandOverStatus Status = HandOverStatus::Sent;
    std::optional<WindowHandle> Window;
    StartResult StartAnswer;
    // Filled in by HandOver, for the test to check after the run.
    std::string SentTo, Payload;

    fs::path OwnPath() override { return Own; }
    std::optional<WindowHandle> FindTitledWindow(const std::string&) override { return Window; }
    void BringToFront(WindowHandle) override {}
    HandOverStatus HandOver(const std::string& address, const std::string& payload) override {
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
    struct Case { HandOverStatus status; std::string message; int exitCode; };
    // A failed send prints its message yet exits with 0; the other failures exit with 1.
    for (const Case& c : {Case{HandOverStatus::Sent, "", 0}, Case{HandOverStatus::SendFailed, "send() failed\n", 0},
                          Case{HandOverStatus::StartupFailed, "WSAStartup failed\n", 1},
                          Case{HandOverStatus::SocketFailed, "socket() failed\n", 1},
                          Case{HandOverStatus::InvalidAddress, "invalid ip: 127.0.0.55\n", 1},
                          Case{HandOverStatus::ConnectFailed, "connect() failed to 127.0.0.55:5000\n", 1},
                          Case{HandOverStatus::ForeignListener,
                               "link not sent: the listener at 127.0.0.55:5000 belongs to another user\n", 1}}) {
        // A new platform for each case, so SentTo and Payload cannot be left over from the one
        // before.
        FixedPlatform platform;
        platform.Own = dir / "urlforwarder";
        platform.Window = 7;
        platform.Status = c.status;
        std::ostringstream errors;
        // The payload is the argument after the program name; a further one must not reach it.
        EXPECT_EQ(RunForwarder({"urlforwarder", "link", "ignored"}, platform, errors), c.exitCode);
        EXPECT_EQ(errors.str(), c.message);
        EXPECT_EQ(platform.SentTo, "127.0.0.55");
        EXPECT_EQ(platform.Payload, "link");
    }
}
