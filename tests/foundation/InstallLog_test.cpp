// ctest-labels: threaded
#include "launchercore/foundation/InstallLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Only LogFile is redirected, so each test picks where its lines land, including folders that do
// not exist yet or cannot be created.
InstallConfig ConfigLoggingTo(const std::filesystem::path& logFile) {
    InstallConfig config("Tavrin");
    config.LogFile = logFile;
    return config;
}

// std::getline drops the line breaks and adds no empty element after a final one, so a text that
// ends in a line break gives as many elements as it has breaks.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Prefix, local time, separator.
const std::string Header = R"(\[install\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| )";

}  // namespace

TEST(InstallLog, AppendsOneLinePerCallInCallOrder) {
    TempDir dir;
    InstallConfig config = ConfigLoggingTo(dir / "Tavrin" / "Logs" / "install.log");
    InstallLog::Log("first", config);  // creates the folder and the file
    InstallLog::Log("second\nspans two lines", config);
    // The literal is split because a hex escape takes every hex digit after it: \x9F directly
    // followed by e would be read as one longer escape.
    InstallLog::Log(
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        config);
    InstallLog::Log("file bad-\xFF\xFE.bin", config);  // a file name that is not UTF-8

    std::string text = ReadFile(config.LogFile);
    ASSERT_EQ(text.back(), '\n');
    auto lines = Lines(text);
    // Four calls give five lines, because the break inside the second message is written as it is
    // and the continuation gets no header.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(Header + "first"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(Header + "second"))) << lines[1];
    EXPECT_EQ(lines[2], "spans two lines");
    EXPECT_TRUE(
        lines[3].ends_with(" | Gr\xC3\xBC\xC3\x9F"
                           "e"));
    // The bytes FF and FE can never occur in UTF-8; each becomes its own U+FFFD, and the text
    // around them is kept.
    EXPECT_TRUE(lines[4].ends_with(" | file bad-\uFFFD\uFFFD.bin")) << "the log stays UTF-8";
    EXPECT_TRUE(InstallLog::EnsureFolder(config));
}

TEST(InstallLog, AnUncreatableFolderRaisesOnceWithoutLoggingItself) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    // A regular file stands where a parent folder is needed, so the log folder cannot be created
    // under it.
    InstallConfig config = ConfigLoggingTo(dir / "file" / "Logs" / "install.log");
    EXPECT_TRUE(InstallLog::EnsureFolder(config)) << "the folder failure is logged, not raised";
    // A true answer from EnsureFolder does not promise a writable log: the write itself raises the
    // IoError.
    EXPECT_THROW(InstallLog::Log("lost", config), IoError);
    EXPECT_EQ(ReadFile(dir / "file"), "x");
    // The thread's guard is released: a good log works on the same thread afterwards.
    config.LogFile = dir / "good.log";
    InstallLog::Log("after", config);
    EXPECT_EQ(Lines(ReadFile(dir / "good.log")).size(), 1u);
}

TEST(InstallLog, LinesFromTwoThreadsNeverInterleave) {
    TempDir dir;
    InstallConfig config = ConfigLoggingTo(dir / "install.log");
    WriteFile(config.LogFile, "existing line\n");
    const int perThread = 400;
    const std::string payload(300, 'p');
    auto writer = [&](char name) {
        for (int i = 0; i < perThread; ++i)
            InstallLog::Log(std::string(1, name) + std::to_string(i) + payload, config);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();

    auto lines = Lines(ReadFile(config.LogFile));
    ASSERT_EQ(lines.size(), 1u + 2 * perThread);
    EXPECT_EQ(lines[0], "existing line");
    int next[2] = {0, 0};
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch match;
        // The long payload makes a torn write visible: a line passes only if it ends in a thread
        // letter, a number and an unbroken run of 300 p.
        ASSERT_TRUE(std::regex_match(lines[i], match, std::regex(".* \\| ([ab])(\\d+)p{300}"))) << lines[i];
        int thread = match[1] == "a" ? 0 : 1;
        // The threads may alternate in any way, so each has its own counter, which must run 0, 1,
        // 2 and so on without a gap.
        EXPECT_EQ(std::stoi(match[2]), next[thread]++) << "each thread's lines stay in call order";
    }
}
