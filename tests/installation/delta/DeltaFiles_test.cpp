#include <gtest/gtest.h>

#include "DeltaFixtures.h"

using namespace deltatest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The commands of a delta file, in file order.
std::vector<Command> commandsOf(const fs::path& delta) {
    FileStream stream = FileStream::OpenRead(delta);
    DeltaFileReader reader(stream);
    std::vector<Command> commands;
    std::int64_t written = 0;
    reader.Apply([&](std::span<const std::uint8_t> bytes) {
        commands.push_back({'d', written, static_cast<std::int64_t>(bytes.size())});
        written += static_cast<std::int64_t>(bytes.size());
    },
                 [&](std::int64_t start, std::int64_t length) {
                     commands.push_back({'c', start, length});
                     written += length;
                 });
    return commands;
}

}  // namespace

// The whole-file operations, as the patch builder and the patch engine use them: a signature
// file, a delta against it and the rebuilt file, with unchanged stretches as one copy each.
TEST(DeltaFiles, WriteAndApplyFromPaths) {
    TempDir dir;
    const std::string basis = RandomBytes(20000, 21);
    std::string changed = basis;
    changed.replace(9000, 100, RandomBytes(100, 22));
    WriteFile(dir / "basis", basis);
    WriteFile(dir / "new", changed);

    DeltaFiles::WriteSignature(dir / "basis", dir / "sig", 1024);
    DeltaFiles::WriteDelta(dir / "sig", dir / "new", dir / "delta");
    // The blocks before and after the edit come as one copy each, not one per block.
    EXPECT_EQ(commandsOf(dir / "delta"), (std::vector<Command>{{'c', 0, 8 * 1024},
                                                                 {'d', 8 * 1024, 1024},
                                                                 {'c', 9 * 1024, 20000 - 9 * 1024}}));

    for (OutputCheck check : {OutputCheck::Verify, OutputCheck::Hash}) {
        fs::remove(dir / "out");
        EXPECT_EQ(ApplyDelta(dir / "basis", dir / "delta", dir / "out", check), Sha1Of(changed));
        EXPECT_TRUE(ReadFile(dir / "out") == changed);
    }
    EXPECT_TRUE(ApplyDelta(dir / "basis", dir / "delta", dir / "out", OutputCheck::None).empty());
    EXPECT_TRUE(ReadFile(dir / "out") == changed);
}

TEST(DeltaFiles, OnlyVerifyRefusesAnotherBasis) {
    TempDir dir;
    const std::string basis = RandomBytes(8000, 23);
    std::string other = basis;
    other[5000] ^= 1;
    WriteFile(dir / "basis", basis);
    WriteFile(dir / "other", other);
    WriteFile(dir / "new", basis + "appended");
    WriteDelta(dir / "basis", dir / "new", dir / "delta");

    EXPECT_THROW(ApplyDelta(dir / "other", dir / "delta", dir / "out"), PatchVerificationError);
    // Asked only for the hash, it hands the wrong one to the caller to refuse.
    EXPECT_NE(ApplyDelta(dir / "other", dir / "delta", dir / "out", OutputCheck::Hash), Sha1Of(basis + "appended"));
    EXPECT_EQ(ReadFile(dir / "out").size(), basis.size() + 8);
}

// A hash the caller already has is the one the delta carries; the new file is not read for it.
TEST(DeltaFiles, DeltaCarriesAKnownHash) {
    TempDir dir;
    WriteFile(dir / "basis", RandomBytes(5000, 24));
    WriteFile(dir / "new", RandomBytes(5000, 25));
    DeltaFiles::WriteSignature(dir / "basis", dir / "sig");
    const std::vector<std::uint8_t> known = Sha1Of("recorded elsewhere");
    DeltaFiles::WriteDelta(dir / "sig", dir / "new", dir / "delta", &known);
    FileStream stream = FileStream::OpenRead(dir / "delta");
    EXPECT_EQ(DeltaFileReader(stream).ExpectedHash(), known);
}
