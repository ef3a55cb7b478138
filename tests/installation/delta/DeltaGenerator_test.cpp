// ctest-labels: threaded
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "DeltaFixtures.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/RollingAdlerChecksum.h"
#include "tests/support/Affinity.h"

using namespace deltatest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Takes the basis through signature, scan and sink, and returns the commands in the order the sink
// received them. The signature is put beside the new file under the same name plus ".sig", so a
// second call for that file writes it again. With merge set, a CopyRunMerger stands between
// generator and sink and joins neighbouring copies; without it the commands can be checked block
// by block.
std::vector<Command> commandsFor(const fs::path& basis, const fs::path& newFile, std::int16_t blockSize = 2048,
                                 bool merge = false) {
    fs::path sig = newFile.string() + ".sig";
    WriteSignature(basis, sig, blockSize);
    SignatureFileReader reader(sig, nullptr);
    FileStream in = FileStream::OpenRead(newFile);
    RecordingSink sink;
    CopyRunMerger merger(sink);
    DeltaGenerator generator;
    if (merge)
        generator.BuildDelta(in, reader, merger);
    else
        generator.BuildDelta(in, reader, sink);
    // Checked here so that a test expecting an empty command list can tell a finished delta from
    // one that was given up.
    EXPECT_TRUE(sink.Finished);
    return sink.Commands;
}

// A signature given directly, for block lists no generator would produce.
class FixedSignature : public ISignatureSource {
public:
    explicit FixedSignature(std::vector<BlockSignature> blocks) : blocks_(std::move(blocks)) {}
    // The metadata names the usual SHA-1 and rolling sum, so a refused signature is refused for
    // its blocks.
    FileSignature ReadSignature() override {
        FileSignature signature(DeltaHashes::Sha1(), DeltaRollingSums::Default());
        signature.Blocks = blocks_;
        return signature;
    }

private:
    std::vector<BlockSignature> blocks_;
};

}  // namespace

// The size bound matters as much as the round trip: a generator storing the whole new file as data
// would still restore it correctly. For "insert", nine bytes inside the first block cost 2048 + 9
// = 2057 bytes of data, within 2500. For "append", the 992-byte last block of the basis joins the
// 5000 new bytes, 5992 in all, within 6200.
TEST(DeltaGenerator, RoundTripsOverATableOfEdits) {
    const std::string basis = RandomBytes(300000, 10);
    const std::string other = RandomBytes(250000, 11);
    std::string big = RandomBytes(1500000, 12);
    big = big + big + big + big.substr(0, 123457);  // crosses the 4 MiB scan buffer edge
    struct Case {
        const char* name;
        std::string basis;
        std::string changed;
        std::size_t maxDelta;  // a bound on the delta's size that only matching can meet
    };
    // "delete" cuts across block borders: 368 bytes are left of the block at 69632, and 112 bytes
    // lead up to the next border at 90112, so about 480 bytes become data before copying resumes.
    // "scattered edits" spoils the first block, one in the middle and the short last one.
    const Case cases[] = {
        {"identical", basis, basis, 200},
        {"insert", basis.substr(0, 1000) + "new bytes" + basis.substr(1000), basis, 2500},
        {"delete", basis, basis.substr(0, 70000) + basis.substr(90000), 2500},
        {"append", basis, basis + other.substr(0, 5000), 6200},  // the short last block moves into data
        {"truncate", basis, basis.substr(0, 123456), 2500},
        {"scattered edits", basis,
         basis.substr(0, 5) + "x" + basis.substr(6, 150000) + "yy" + basis.substr(150001) + "z", 7500},
        {"unrelated", basis, other, other.size() + 200},
        {"empty basis", "", other, other.size() + 200},
        {"empty new file", basis, "", 100},
        {"both empty", "", "", 100},
        {"across the scan buffer edge", big.substr(0, 1500000), big, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "basis", c.basis);
        WriteFile(dir / "new", c.changed);
        WriteDelta(dir / "basis", dir / "new", dir / "delta");
        EXPECT_LE(fs::file_size(dir / "delta"), c.maxDelta);
        ApplyDelta(dir / "basis", dir / "delta", dir / "out");
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, here up to
        // several megabytes, on a mismatch.
        EXPECT_TRUE(ReadFile(dir / "out") == c.changed);
    }
}

// 5000 bytes make two blocks of 2048 and a last one of 904 at 4096. Each copy begins where the one
// before it ends, so the merger can turn the three into one copy of 5000 bytes.
TEST(DeltaGenerator, IdenticalFileIsCopiedBlockByBlock) {
    TempDir dir;
    WriteFile(dir / "basis", RandomBytes(5000, 13));
    fs::copy_file(dir / "basis", dir / "new");
    EXPECT_EQ(commandsFor(dir / "basis", dir / "new"),
              (std::vector<Command>{{'c', 0, 2048}, {'c', 2048, 2048}, {'c', 4096, 904}}));
    EXPECT_EQ(commandsFor(dir / "basis", dir / "new", 2048, true), (std::vector<Command>{{'c', 0, 5000}}));
}

// The ten bytes go in at 100, inside the first block, so that block no longer occurs in the new
// file. Its 2048 bytes and the insertion become 2058 bytes of data, and the scan finds the second
// block at position 2058, off the block grid.
TEST(DeltaGenerator, InsertionEndsUpInOneDataCommand) {
    TempDir dir;
    const std::string basis = RandomBytes(5000, 14);
    WriteFile(dir / "basis", basis);
    WriteFile(dir / "new", basis.substr(0, 100) + "0123456789" + basis.substr(100));
    EXPECT_EQ(commandsFor(dir / "basis", dir / "new"),
              (std::vector<Command>{{'d', 0, 2058}, {'c', 2048, 2048}, {'c', 4096, 904}}));
}

// The 22-byte file is shorter even than the 904-byte last block of the basis, so it is stored
// whole. An empty new file gives no command, yet commandsFor still expects the sink to be
// finished.
TEST(DeltaGenerator, SmallAndEmptyInputs) {
    TempDir dir;
    WriteFile(dir / "basis", RandomBytes(5000, 15));
    WriteFile(dir / "short", "shorter than any block");
    WriteFile(dir / "empty", "");
    EXPECT_EQ(commandsFor(dir / "basis", dir / "short"), (std::vector<Command>{{'d', 0, 22}}));
    EXPECT_EQ(commandsFor(dir / "basis", dir / "empty"), std::vector<Command>{});
    EXPECT_EQ(commandsFor(dir / "empty", dir / "short"), (std::vector<Command>{{'d', 0, 22}}));
    EXPECT_EQ(commandsFor(dir / "empty", dir / "empty"), std::vector<Command>{});
}

// In a block of 128, the bytes at 10, 11 and 12 count 118, 117 and 116 times in the second sum,
// and 118 - 2 * 117 + 116 = 0.
TEST(DeltaGenerator, EqualChecksumsAreTellByTheStrongHash) {
    TempDir dir;
    // +1, -2, +1 at three neighbouring bytes keeps both sums of the rolling checksum.
    std::string first(128, '\x40');
    std::string second = first;
    second[10] = '\x41';
    second[11] = '\x3e';
    second[12] = '\x41';
    RollingAdlerChecksum sum;
    // Without this collision the checksum alone would tell the blocks apart, and the copies below
    // would prove nothing about the hash.
    ASSERT_EQ(sum.Calculate(Bytes(first), 0, 128), sum.Calculate(Bytes(second), 0, 128));
    WriteFile(dir / "basis", first + second);
    WriteFile(dir / "new1", second);
    WriteFile(dir / "new2", first);
    // Both directions are needed: a generator that took the first or the last candidate without
    // comparing hashes would still get one of the two right.
    EXPECT_EQ(commandsFor(dir / "basis", dir / "new1", 128), (std::vector<Command>{{'c', 128, 128}}));
    EXPECT_EQ(commandsFor(dir / "basis", dir / "new2", 128), (std::vector<Command>{{'c', 0, 128}}));
}

TEST(DeltaGenerator, ReportsEveryScannedPosition) {
    TempDir dir;
    WriteFile(dir / "basis", RandomBytes(5000, 16));
    fs::copy_file(dir / "basis", dir / "new");
    WriteSignature(dir / "basis", dir / "sig");
    struct Counter : IProgressSink {
        std::vector<std::int64_t> positions;
        void ReportProgress(const std::string& operation, std::int64_t current, std::int64_t) override {
            // Reports whose operation text lacks "delta" are left out, so that progress of other
            // work cannot disturb the count.
            if (operation.find("delta") != std::string::npos) positions.push_back(current);
        }
    };
    auto counter = std::make_shared<Counter>();
    DeltaGenerator generator;
    generator.SetProgress(counter);
    SignatureFileReader reader(dir / "sig", nullptr);
    FileStream in = FileStream::OpenRead(dir / "new");
    RecordingSink sink;
    generator.BuildDelta(in, reader, sink);
    // One report before the scan, then positions 0 .. 5000 - 904, matched ones included.
    ASSERT_EQ(counter->positions.size(), 1u + 4097u);
    // Index 0 holds the report made before the scan, hence the shift by one. The scan ends at 4096
    // because the shortest block still fits there: 4096 + 904 = 5000.
    for (std::int64_t i = 0; i < 4097; ++i) ASSERT_EQ(counter->positions[i + 1], i);
}

TEST(DeltaGenerator, ScansOnNoMoreThreadsThanTheProcessMayUse) {
    TempDir dir;
    const std::string basis = RandomBytes(1 << 20, 30);
    // 7 << 19 is 3.5 MiB, which together with the basis gives a new file of 4.5 MiB.
    const std::string changed = RandomBytes(7 << 19, 31) + basis;  // several pieces to scan apart
    WriteFile(dir / "basis", basis);
    WriteFile(dir / "new", changed);
    WriteSignature(dir / "basis", dir / "sig");
    // The threads of the process, looked at now and then while the scan reports progress.
    struct ThreadCounter : IProgressSink {
        int most = 0;
        void ReportProgress(const std::string&, std::int64_t current, std::int64_t) override {
            // Listing a directory at each position would swamp the scan, so samples are taken at
            // multiples of 256 KiB. Position 0 passes too, which lets the call made before the
            // scan take the baseline.
            if (current % (256 << 10) != 0) return;
            // Linux keeps one entry here for each thread of the process.
            auto tasks = fs::directory_iterator("/proc/self/task");
            most = std::max(most, static_cast<int>(std::distance(fs::begin(tasks), fs::end(tasks))));
        }
    };
    // One processor comes first, so that case has been checked even where two cannot be had and
    // the test is skipped.
    for (int allowed : {1, 2}) {
        SCOPED_TRACE(allowed);
        bool ran = testsupport::OnProcessors(allowed, [&] {
            auto counter = std::make_shared<ThreadCounter>();
            counter->ReportProgress("", 0, 0);  // the threads before the scan
            const int before = counter->most;
            DeltaGenerator generator;
            generator.SetProgress(counter);
            SignatureFileReader reader(dir / "sig", nullptr);
            FileStream in = FileStream::OpenRead(dir / "new");
            RecordingSink sink;
            CopyRunMerger merger(sink);
            const std::vector<std::uint8_t> known = Sha1Of(changed);  // no thread to hash the file
            generator.BuildDelta(in, reader, merger, &known);
            EXPECT_TRUE(sink.Finished);
            EXPECT_LE(counter->most - before, allowed);
            // Leaves the lambda at this point, since back() on an empty vector is undefined.
            ASSERT_FALSE(sink.Commands.empty());
            // The basis is the tail of the new file, so its 512 blocks, joined by the merger, must
            // form the last command.
            EXPECT_EQ(sink.Commands.back(), (Command{'c', 0, 1 << 20}));
        });
        if (!ran) GTEST_SKIP() << "this process may run on fewer than " << allowed << " processors";
    }
}

// The block list must be refused before the sink is given a hash or a command, or a partial delta
// would be left behind. In the second case the first block is well formed, so looking at the first
// one is not enough.
TEST(DeltaGenerator, CorruptSignaturesWriteNothing) {
    TempDir dir;
    // Large enough that the new file's hash is still being computed when the scan gives up.
    WriteFile(dir / "new", RandomBytes(8 << 20, 24));
    const std::vector<BlockSignature> corrupt[] = {
        {{0, 0, std::vector<std::uint8_t>(20), 1}},                             // a block of no length
        {{0, 2048, std::vector<std::uint8_t>(20), 1}, {2048, 2048, {1, 2}, 2}},  // a hash of the wrong length
    };
    for (const auto& blocks : corrupt) {
        FileStream in = FileStream::OpenRead(dir / "new");
        RecordingSink sink;
        FixedSignature signature(blocks);
        EXPECT_THROW(DeltaGenerator().BuildDelta(in, signature, sink), CorruptDeltaFileError);
        EXPECT_FALSE(sink.Finished);
        EXPECT_TRUE(sink.Hash.empty() && sink.Commands.empty());
    }
}

// Faster generation must not change a single byte of what earlier builds produced for the same
// inputs, and a new file's hash handed in by the caller must give the same delta.
TEST(DeltaGenerator, DeltaBytesAreStableAndAKnownHashGivesTheSameDelta) {
    const std::string basis = RandomBytes(300000, 20);
    std::string edited = basis.substr(0, 5) + "x" + basis.substr(6, 150000) + "yy" + basis.substr(150001) + "z";
    std::string repeated = std::string(40000, '\0') + basis.substr(0, 9000) + std::string(40000, '\0');
    std::string big = RandomBytes(1500000, 21);
    big = big + big + big.substr(0, 700001);
    // Runs of one repeated block, long enough to span several of the pieces a scan is split into,
    // entered at offsets that are not a multiple of the block.
    const std::string zeros(6144, '\0');
    const std::string random = RandomBytes(100000, 25);
    // The first run is 2560 blocks of 2048 and 333 bytes more, which puts what follows off the
    // grid. The last piece is two whole blocks and 17 bytes.
    const std::string zeroRuns = std::string((5 << 20) + 333, '\0') + random.substr(5000, 50000) +
                                 std::string(3 << 20, '\0') + random.substr(0, 4096 + 17);
    // Equal blocks in the basis, and a new file of them in a changing order.
    const std::string a = RandomBytes(2048, 26), b = RandomBytes(2048, 27);
    std::string shuffled;
    // At k = 3, 10, 17 and so on the round ends in just 1000 bytes of a, which shifts the later
    // rounds against the 2048-byte grid.
    for (int k = 0; shuffled.size() < (5u << 20); ++k) shuffled += k % 7 == 3 ? b + a.substr(0, 1000) : a + b + a;
    // A basis whose last block is short: it matches only near the end of each 4 MiB scan buffer.
    const std::string shortTail = RandomBytes(2048 * 10 + 904, 28);
    const std::string tail = shortTail.substr(20480);
    const std::string filler = RandomBytes(4 << 20, 29);
    // The first tail starts 2000 bytes before the 4 MiB mark and ends 1096 before it; the whole
    // basis follows and runs across the mark. The second tail closes the file, where no longer
    // window fits over it.
    const std::string tailAtEdge = filler.substr(0, (4 << 20) - 2000) + tail + shortTail + filler.substr(0, 1 << 20) + tail;
    struct Case {
        const char* name;
        std::string basis;
        std::string changed;
        const char* deltaSha1;
        std::int16_t blockSize = 2048;
    };
    const Case cases[] = {
        {"scattered edits", basis, edited, "r3nH6MMjlhyTnc/SXoYfkS5KzB0"},
        {"repeated blocks", repeated, repeated.substr(1000) + std::string(5000, '\0'), "/gKIFDGVIKsjJTqEz7N4D0vqfMo"},
        {"across the scan buffer edge", big.substr(0, 1500000), big, "sCBryk6tUoLf1Kwz1eXMcPmu5O8"},
        {"unrelated", basis, RandomBytes(100000, 22), "YO1ZoyhoiLoHaHAQ9HHgV2jn9qM"},
        {"long runs of a repeated block", zeros + random, zeroRuns, "jHsOWi2eHkaEJCtpq3EotAOqQM8"},
        {"long runs in small blocks", zeros + random, zeroRuns, "FlTsJcH9ZgmOnr1B09eAJaivtCk", 128},
        {"equal blocks in the basis", a + a + b + a + random.substr(0, 3000), shuffled, "G3r2hyBrvy85rSTtacD3Xra/IiE"},
        {"short last block at buffer edges", shortTail, tailAtEdge, "MS0fkPL6MRi0FFEAHC0zhcjG5Cc"},
        {"empty basis", "", random, "TdlvIzClpKyxGxBleNYgw5ix5zM"},
        {"empty new file", basis, "", "yWTHe/iM4gQO+h0jqtk45bvxN6k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "basis", c.basis);
        WriteFile(dir / "new", c.changed);
        WriteDelta(dir / "basis", dir / "new", dir / "delta", c.blockSize);
        EXPECT_EQ(HashUtil::Sha1FileBase64(dir / "delta"), c.deltaSha1);

        // The same delta is built again by hand, because the hash of the new file has to be passed
        // to BuildDelta directly.
        WriteSignature(dir / "basis", dir / "sig", c.blockSize);
        SignatureFileReader reader(dir / "sig", nullptr);
        FileStream in = FileStream::OpenRead(dir / "new");
        FileStream out = FileStream::Create(dir / "known");
        DeltaFileWriter writer(out);
        CopyRunMerger merger(writer);
        const std::vector<std::uint8_t> known = HashUtil::DigestOfBase64(HashUtil::Sha1FileBase64(dir / "new"));
        DeltaGenerator().BuildDelta(in, reader, merger, &known);
        // Closed before the file is read back by name, so that no buffered bytes are missing from
        // the comparison.
        out.Close();
        EXPECT_TRUE(ReadFile(dir / "known") == ReadFile(dir / "delta"));
    }
}

TEST(DeltaGenerator, AKnownHashOfAnotherAlgorithmIsRefused) {
    TempDir dir;
    WriteFile(dir / "basis", RandomBytes(5000, 23));
    WriteSignature(dir / "basis", dir / "sig");
    SignatureFileReader reader(dir / "sig", nullptr);
    FileStream in = FileStream::OpenRead(dir / "basis");
    RecordingSink sink;
    // SHA-1 gives 20 bytes, so the length of 16 is enough to show the mismatch. The basis serves
    // as its own new file, which leaves the hash as the one thing wrong.
    const std::vector<std::uint8_t> md5Sized(16, 0);
    EXPECT_THROW(DeltaGenerator().BuildDelta(in, reader, sink, &md5Sized), ArgumentError);
    EXPECT_FALSE(sink.Finished);
}
