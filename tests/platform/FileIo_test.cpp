/*
 * Sends a large block through a pipe and a file to check that the read and write helpers move
 * everything, and that failures answer false.
 */
#include "platform/FileIo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"
#include "tests/support/TempDir.h"

using testsupport::TempDir;

TEST(FileIo, WholeReadsAndWritesSurviveShortTransfers) {
    // A pipe takes at most its buffer per write and gives back what it holds per read.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    platform::UniqueFd readEnd(ends[0]);
    platform::UniqueFd writeEnd(ends[1]);
    std::string sent(1 << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
    // One megabyte is more than a pipe holds by default, so writing on the reading thread would
    // block forever.
    std::thread writer([&] {
        EXPECT_TRUE(platform::WriteAll(writeEnd.Get(), sent));
        writeEnd.Close();
    });
    std::string received = "kept:";
    EXPECT_TRUE(platform::ReadAll(readEnd.Get(), received));
    writer.join();
    EXPECT_EQ(received, "kept:" + sent) << "ReadAll appends";

    TempDir dir;
    testsupport::WriteFile(dir / "file.bin", sent);
    // Old content that must vanish: ReadFile replaces the string, whereas ReadAll above adds to
    // it.
    std::string whole = "replaced";
    EXPECT_TRUE(platform::ReadFile(dir / "file.bin", whole));
    EXPECT_EQ(whole, sent);
    EXPECT_FALSE(platform::ReadFile(dir / "missing", whole));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(platform::ReadFile(dir.Path(), whole)) << "a folder is not a file";
    EXPECT_FALSE(platform::WriteAll(-1, "x")) << "errors answer false";
}
