/*
 * Checks how a basis file becomes a signature and how the signature file is read back. The
 * generator cuts the basis into blocks and hands them to a sink, which is either a recorder in
 * memory or the file writer; the reader must then return the same blocks. A header built by hand
 * from the format's markers and names serves as the expected bytes, and is also the base for
 * damaged files. The last test covers the console progress printer on its own.
 */
#include <gtest/gtest.h>

#include "DeltaFixtures.h"
#include "launchercore/installation/delta/ConsoleProgress.h"
#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/DeltaFormat.h"
#include "launchercore/installation/delta/RollingAdlerChecksum.h"

using namespace deltatest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Lays out marker, version byte 1, the two names, each behind its length, and the end marker. A
// length is written as one byte, which matches the format just for names shorter than 128
// characters.
std::string header(const std::string& hashName, const std::string& rollingName) {
    auto marker = [](const std::vector<std::uint8_t>& m) { return std::string(m.begin(), m.end()); };
    return marker(DeltaFormat::SignatureMarker()) + "\x01" + static_cast<char>(hashName.size()) + hashName +
           static_cast<char>(rollingName.size()) + rollingName + marker(DeltaFormat::EndOfMetadataMarker());
}

// Opening and parsing happen in one expression, so a failure in either reaches the caller.
FileSignature readSignature(const fs::path& file) { return SignatureFileReader(file, nullptr).ReadSignature(); }

// A hash that only carries a name, to see how names are encoded.
class NameOnlyHash : public IStrongHash {
public:
    explicit NameOnlyHash(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const override { return name_; }
    std::int32_t HashLength() const override { return 0; }
    std::vector<std::uint8_t> ComputeHash(FileStream&) override { return {}; }
    std::vector<std::uint8_t> ComputeHash(std::span<const std::uint8_t>, std::int64_t, std::int64_t) override {
        return {};
    }
    void Begin() override {}
    void Append(std::span<const std::uint8_t>) override {}
    std::vector<std::uint8_t> End() override { return {}; }

private:
    std::string name_;
};

}  // namespace

// The recorder shows what the generator emits, before any file format is involved; the second half
// then demands the same blocks from the file. The last block is shorter, 5000 - 2 * 2048 = 904.
TEST(Signature, BlocksFollowTheBasisAndReadBackIdentically) {
    TempDir dir;
    std::string basis = RandomBytes(5000, 1);
    WriteFile(dir / "basis", basis);

    struct Recorder : ISignatureSink {
        std::vector<BlockSignature> blocks;
        void WriteMetadata(IStrongHash&, IRollingSum&) override {}
        void WriteChunk(const BlockSignature& block) override { blocks.push_back(block); }
    } recorder;
    FileStream in = FileStream::OpenRead(dir / "basis");
    SignatureGenerator().Generate(in, recorder);
    ASSERT_EQ(recorder.blocks.size(), 3u);
    const std::int64_t starts[] = {0, 2048, 4096};
    const std::int16_t lengths[] = {2048, 2048, 904};
    auto sha1 = DeltaHashes::Sha1();
    std::vector<std::uint8_t> bytes(basis.begin(), basis.end());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.blocks[i].Start, starts[i]);
        EXPECT_EQ(recorder.blocks[i].Length, lengths[i]);
        EXPECT_EQ(recorder.blocks[i].Hash, sha1->ComputeHash(bytes, starts[i], lengths[i]));
        // Calculated afresh from the whole basis, so the sum of a block may not depend on the
        // blocks before it.
        EXPECT_EQ(recorder.blocks[i].RollingChecksum, RollingAdlerChecksum().Calculate(bytes, starts[i], lengths[i]));
    }

    WriteSignature(dir / "basis", dir / "sig");
    std::string file = ReadFile(dir / "sig");
    std::string expectedHeader = header(DeltaFormat::Sha1Name(), DeltaFormat::RollingSumName());
    EXPECT_EQ(file.substr(0, expectedHeader.size()), expectedHeader);
    // A record takes 26 bytes: the 20 of the SHA-1 hash leave six, as many as a 16-bit length and
    // a 32-bit checksum need. There is no room for the 64-bit start, which has to follow from the
    // lengths of the earlier blocks.
    EXPECT_EQ(file.size(), expectedHeader.size() + 3 * 26);
    FileSignature read = readSignature(dir / "sig");
    EXPECT_EQ(read.HashAlgorithm->Name(), DeltaFormat::Sha1Name());
    EXPECT_EQ(read.RollingSum->Name(), DeltaFormat::RollingSumName());
    EXPECT_EQ(read.Blocks, recorder.blocks);
}

// The file must equal the header exactly; an empty basis does not give a block of length zero.
TEST(Signature, EmptyBasisGivesMetadataOnly) {
    TempDir dir;
    WriteFile(dir / "basis", "");
    WriteSignature(dir / "basis", dir / "sig");
    EXPECT_EQ(ReadFile(dir / "sig"), header(DeltaFormat::Sha1Name(), DeltaFormat::RollingSumName()));
    EXPECT_TRUE(readSignature(dir / "sig").Blocks.empty());
}

// Both limits are themselves allowed. A refused size must leave the old one in place, which is why
// 31744, the last size accepted, is expected after each bad value.
TEST(Signature, BlockSizeLimits) {
    SignatureGenerator generator;
    EXPECT_EQ(generator.BlockSize(), 2048);
    for (std::int16_t ok : {128, 31744}) {
        generator.SetBlockSize(ok);
        EXPECT_EQ(generator.BlockSize(), ok);
    }
    for (std::int16_t bad : {127, 31745, 0, -5}) {
        EXPECT_THROW(generator.SetBlockSize(bad), PatchVerificationError) << bad;
        EXPECT_EQ(generator.BlockSize(), 31744);
    }
    // The loop above has already shown that these sizes throw, so this part looks just at the
    // message, which must name the limit that was broken.
    try {
        generator.SetBlockSize(127);
    } catch (const PatchVerificationError& e) {
        EXPECT_NE(std::string(e.what()).find("128"), std::string::npos);
    }
    try {
        generator.SetBlockSize(31745);
    } catch (const PatchVerificationError& e) {
        EXPECT_NE(std::string(e.what()).find("31744"), std::string::npos);
    }
}

// 1000 = 7 * 128 + 104, so the eighth block starts at 896 and is 104 bytes long.
TEST(Signature, SmallestBlockSizeCutsTheBasisIntoManyBlocks) {
    TempDir dir;
    WriteFile(dir / "basis", RandomBytes(1000, 2));
    WriteSignature(dir / "basis", dir / "sig", 128);
    FileSignature read = readSignature(dir / "sig");
    ASSERT_EQ(read.Blocks.size(), 8u);
    EXPECT_EQ(read.Blocks.back().Start, 896);
    EXPECT_EQ(read.Blocks.back().Length, 104);
}

// A length is written in groups of seven bits, lowest first, with the top bit set while more
// follow. 200 is 72 + 1 * 128, which gives 0xC8 (72 with the top bit) and 0x01; 5 fits in one
// byte, so the name follows at once.
TEST(Signature, NameLengthsUseSevenBitGroups) {
    TempDir dir;
    for (std::size_t length : {5u, 200u}) {
        {
            FileStream out = FileStream::Create(dir / "sig");
            SignatureFileWriter writer(out);
            NameOnlyHash hash(std::string(length, 'h'));
            RollingAdlerChecksum rolling;
            writer.WriteMetadata(hash, rolling);
            out.Close();
        }
        std::string file = ReadFile(dir / "sig");
        // The + 1 steps over the version byte between the marker and the first name.
        std::string prefix = file.substr(DeltaFormat::SignatureMarker().size() + 1, 2);
        // The letter h is no hex digit, so it ends the escape and "\x05h" is two characters.
        EXPECT_EQ(prefix, length == 5 ? "\x05h" : "\xC8\x01");
    }
}

// Starts from one good file and breaks it in one place per case, so that each failure has a known
// cause. The table gives the kind of error and a piece of text for the message.
TEST(Signature, ReaderFailures) {
    TempDir dir;
    WriteFile(dir / "basis", RandomBytes(3000, 3));
    WriteSignature(dir / "basis", dir / "good");
    const std::string good = ReadFile(dir / "good");
    const std::string sha1 = DeltaFormat::Sha1Name();
    const std::string rolling = DeltaFormat::RollingSumName();
    const std::string records = good.substr(header(sha1, rolling).size());
    const std::size_t markerLength = DeltaFormat::SignatureMarker().size();

    std::string badVersion = good;
    // The version byte comes directly after the marker.
    badVersion[markerLength] = 2;
    std::string badEnd = good;
    // The last byte of the header belongs to the end marker; flipping one bit is sure to change
    // it.
    badEnd[header(sha1, rolling).size() - 1] ^= 0x20;
    // Ending inside the marker counts as corrupt, while ending after it counts as an unexpected
    // end. FF FF FF FF 0F decodes to 4294967295, which must be refused before memory is set aside
    // for such a name. A 32-bit length needs at most five groups, so a sixth is refused too.
    const std::vector<FailureCase> cases = {
        {"one byte appended", good + "x", "corrupt", "records"},
        {"cut inside the marker", good.substr(0, markerLength - 2), "corrupt", "corrupt"},
        {"empty file", "", "corrupt", "corrupt"},
        {"other marker", "X" + good.substr(1), "corrupt", "corrupt"},
        {"version 2", badVersion, "corrupt", "version"},
        {"damaged end marker", badEnd, "corrupt", "corrupt"},
        {"unknown hash", header("MD5", rolling) + records, "unsupported", "MD5"},
        {"unknown rolling checksum", header(sha1, "crc") + records, "unsupported", "crc"},
        {"hash reported before rolling", header("MD5", "crc") + records, "unsupported", "MD5"},
        {"cut inside the version byte", good.substr(0, markerLength), "end", ""},
        {"cut inside a name", good.substr(0, markerLength + 3), "end", ""},
        {"length prefix announcing gigabytes",
         good.substr(0, markerLength + 1) + "\xFF\xFF\xFF\xFF\x0F" + good.substr(markerLength + 2), "corrupt",
         "corrupt"},
        {"length prefix of six groups", good.substr(0, markerLength + 1) + "\x80\x80\x80\x80\x80\x01", "corrupt",
         "corrupt"},
    };
    ExpectFailures(cases, dir / "bad", [&] { readSignature(dir / "bad"); });
    // No ReadSignature call here: the constructor itself must report the missing file.
    EXPECT_THROW(SignatureFileReader(dir / "missing", nullptr), FileNotFoundError);
}

// A line appears when the percentage is a multiple of ten and differs from the last one printed: 5
// and 95 give nothing, nor does the second 10. A new operation prints even at the same percentage,
// as "Hashing" does at 100. A total of zero must not cause a division and adds no line.
TEST(ConsoleProgress, PrintsEachNewTenth) {
    ConsoleProgress progress;
    testing::internal::CaptureStdout();
    for (std::int64_t current : {0, 5, 10, 10, 95, 100}) progress.ReportProgress("Copying", current, 100);
    progress.ReportProgress("Hashing", 100, 100);
    progress.ReportProgress("Hashing", 3, 0);
    progress.ReportProgress("Hashing", 1000, 1);  // beyond the total: printed, not undefined
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Copying: 0%\nCopying: 10%\nCopying: 100%\nHashing: 100%\nHashing: 100000%\n");
    EXPECT_EQ(progress.LastPercent(), 100000);
}
