// ctest-labels: threaded
#include <gtest/gtest.h>

#include "DeltaFixtures.h"
#include "launchercore/installation/delta/BinaryWriter.h"
#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/DeltaFormat.h"

using namespace deltatest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Writes delta files by hand, field by field.
class DeltaBuilder {
public:
    explicit DeltaBuilder(const fs::path& file) : stream_(FileStream::Create(file)), writer_(stream_) {}
    // The announced hash length is a parameter of its own and is not taken from the hash, so a
    // test can announce 19 or 0x7FFFFFFF bytes whatever it really writes. The byte after the
    // marker is the format version.
    DeltaBuilder& Header(const std::vector<std::uint8_t>& hash, const std::string& name = DeltaFormat::Sha1Name(),
                         std::int32_t hashLength = 20) {
        writer_.WriteBytes(DeltaFormat::DeltaMarker());
        writer_.WriteByte(1);
        writer_.WriteString(name);
        writer_.WriteInt32(hashLength);
        writer_.WriteBytes(hash);
        writer_.WriteBytes(DeltaFormat::EndOfMetadataMarker());
        return *this;
    }
    // Takes 17 bytes in the file: one for the command and eight each for start and length.
    // DamagedFilesFailWithTheirKind counts back from the end of the file with that number. Nothing
    // is range-checked, so negative values can be written.
    DeltaBuilder& Copy(std::int64_t start, std::int64_t length) {
        writer_.WriteByte(0x60);
        writer_.WriteInt64(start);
        writer_.WriteInt64(length);
        return *this;
    }
    // Puts 9 bytes, the command and its length, before the data. The length written here matches
    // the data; a false one has to be made with Raw.
    DeltaBuilder& Data(const std::string& bytes) {
        writer_.WriteByte(0x80);
        writer_.WriteInt64(static_cast<std::int64_t>(bytes.size()));
        writer_.WriteBytes(Bytes(bytes));
        return *this;
    }
    // Adds bytes without any framing, either as strays between commands or as the pieces of a
    // malformed command.
    DeltaBuilder& Raw(const std::string& bytes) {
        writer_.WriteBytes(Bytes(bytes));
        return *this;
    }
    // Ends a chain of calls. The stream buffers its writes, so the file is closed before a test
    // reads it back.
    void Close() { stream_.Close(); }

private:
    // Must stay declared before writer_, which is constructed from it: members are initialised in
    // declaration order.
    FileStream stream_;
    BinaryWriter writer_;
};

}  // namespace

TEST(CopyRunMerger, JoinsOnlyContiguousCopies) {
    TempDir dir;
    WriteFile(dir / "src", "0123456789");
    FileStream src = FileStream::OpenRead(dir / "src");

    RecordingSink joined;
    CopyRunMerger merger(joined);
    merger.WriteCopyCommand({0, 2048});
    merger.WriteCopyCommand({2048, 2048});
    // Each run starts where the previous one ended, and the last ends at 4096 + 904 = 5000, which
    // gives the single command expected below.
    merger.WriteCopyCommand({4096, 904});
    EXPECT_TRUE(joined.Commands.empty());  // held back until something else arrives
    merger.Finish();
    EXPECT_EQ(joined.Commands, (std::vector<Command>{{'c', 0, 5000}}));
    EXPECT_TRUE(joined.Finished);

    RecordingSink apart;
    CopyRunMerger second(apart);
    second.WriteCopyCommand({0, 2048});
    second.WriteCopyCommand({4096, 2048});
    second.WriteCopyCommand({4096, 2048});  // the same range again is not contiguous
    // Starts at 4096 + 2048 = 6144, the end of the repeated run, so only that one grows, to 2058
    // bytes.
    second.WriteCopyCommand({6144, 10});
    // The held run has to go out before this command, otherwise the rebuilt file would have its
    // pieces in the wrong order.
    second.WriteDataCommand(src, 1, 3);
    second.WriteCopyCommand({6154, 5});  // contiguous in the basis, but a data command came between
    second.WriteCopyCommand({7000, 0});  // a zero-length run is dropped
    // Releases the last held run, {6154, 5}; without this call it would never reach the sink.
    second.Finish();
    EXPECT_EQ(apart.Commands, (std::vector<Command>{{'c', 0, 2048},
                                                    {'c', 4096, 2048},
                                                    {'c', 4096, 2058},
                                                    {'d', 1, 3},
                                                    {'c', 6154, 5}}));
}

TEST(DeltaFile, WrittenCommandsReadBackAndApply) {
    TempDir dir;
    const std::string basis = RandomBytes(5000, 4);
    WriteFile(dir / "basis", basis);
    WriteFile(dir / "literal", "..hello..");
    // The three pieces match the three commands below: 50 bytes copied, 5 literal bytes and the
    // last 1000 bytes of the basis, 1055 in all.
    const std::string expected = basis.substr(100, 50) + "hello" + basis.substr(4000);
    {
        FileStream out = FileStream::Create(dir / "delta");
        FileStream literal = FileStream::OpenRead(dir / "literal");
        // Position 7 is neither the start nor the end of the range read below, so the test can
        // tell a restored position from a leftover one.
        literal.Seek(7);
        DeltaFileWriter writer(out);
        auto sha1 = DeltaHashes::Sha1();
        writer.WriteMetadata(*sha1, Sha1Of(expected));
        writer.WriteCopyCommand({100, 50});
        // The offset counts from the start of the source, not from its current position: bytes 2
        // to 6 are "hello".
        writer.WriteDataCommand(literal, 2, 5);
        EXPECT_EQ(literal.Position(), 7);  // the source is back where it was
        writer.WriteCopyCommand({4000, 1000});
        writer.Finish();
        out.Close();
    }
    ApplyDelta(dir / "basis", dir / "delta", dir / "out");
    EXPECT_EQ(ReadFile(dir / "out"), expected);
}

TEST(DeltaFile, DataCommandNeverAnnouncesMoreThanTheSourceHolds) {
    TempDir dir;
    WriteFile(dir / "src", "0123456789");
    FileStream src = FileStream::OpenRead(dir / "src");
    src.Seek(4);
    FileStream out = FileStream::Create(dir / "delta");
    DeltaFileWriter writer(out);
    // The range would end at 8 + 3 = 11, one byte past the ten the source holds.
    EXPECT_THROW(writer.WriteDataCommand(src, 8, 3), ArgumentOutOfRangeError);
    EXPECT_THROW(writer.WriteDataCommand(src, -1, 3), ArgumentOutOfRangeError);
    EXPECT_THROW(writer.WriteDataCommand(src, 0, -1), ArgumentOutOfRangeError);
    EXPECT_EQ(src.Position(), 4);
    // An empty output shows that the range is checked before the command byte or the length is
    // written; a late check would leave half a command behind.
    EXPECT_EQ(out.Length(), 0);
}

TEST(DeltaFile, LargeDataIsDeliveredInFourMebibyteChunks) {
    TempDir dir;
    const std::string data = RandomBytes(10 * 1024 * 1024, 5);
    DeltaBuilder(dir / "delta").Header(Sha1Of(data)).Data(data).Close();
    FileStream delta = FileStream::OpenRead(dir / "delta");
    DeltaFileReader reader(delta);
    std::vector<std::size_t> chunks;
    std::string received;
    // The delta holds one data command, so the copy handler must not be called. The 10 MiB arrive
    // as 4, 4 and 2 MiB, and appending them checks their order too.
    reader.Apply([&](std::span<const std::uint8_t> bytes) {
        chunks.push_back(bytes.size());
        received.append(bytes.begin(), bytes.end());
    },
                 [](std::int64_t, std::int64_t) { FAIL(); });
    EXPECT_EQ(chunks, (std::vector<std::size_t>{4u << 20, 4u << 20, 2u << 20}));
    EXPECT_TRUE(received == data);
}

TEST(DeltaFile, EmptyDeltaAndVerification) {
    TempDir dir;
    WriteFile(dir / "basis", "some basis");
    DeltaBuilder(dir / "empty").Header(Sha1Of("")).Close();
    ApplyDelta(dir / "basis", dir / "empty", dir / "out");
    EXPECT_EQ(ReadFile(dir / "out"), "");

    DeltaBuilder(dir / "wrong").Header(Sha1Of("x")).Close();
    EXPECT_THROW(ApplyDelta(dir / "basis", dir / "wrong", dir / "out"), PatchVerificationError);
    // The same delta passes once the check is turned off, so the refusal above came from the hash
    // and not from the file's structure.
    EXPECT_NO_THROW(ApplyDelta(dir / "basis", dir / "wrong", dir / "out", OutputCheck::None));
}

TEST(DeltaFile, CopyPastTheBasisEndCopiesWhatThereIs) {
    TempDir dir;
    WriteFile(dir / "basis", "0123456789");
    // The basis has 10 bytes: the first copy finds only "789" of its 100, the second gets "789"
    // whole, and the third starts past the end and adds nothing. A short copy is no error in
    // itself, so the hash is what exposes it.
    DeltaBuilder(dir / "delta").Header(Sha1Of("what was meant")).Copy(7, 100).Copy(7, 3).Copy(50, 5).Close();
    EXPECT_THROW(ApplyDelta(dir / "basis", dir / "delta", dir / "out"), PatchVerificationError);
    EXPECT_EQ(ReadFile(dir / "out"), "789789");  // complete but failing output stays

    // Copying one range twice shows that each copy seeks to its own start instead of reading on
    // from the last.
    DeltaBuilder(dir / "ok").Header(Sha1Of("789789")).Copy(7, 3).Copy(7, 3).Close();
    ApplyDelta(dir / "basis", dir / "ok", dir / "out");
    EXPECT_EQ(ReadFile(dir / "out"), "789789");
}

TEST(DeltaFile, VerificationFailsOnAnotherBasis) {
    TempDir dir;
    const std::string basis = RandomBytes(20000, 6);
    std::string changed = basis;
    changed.insert(5000, "inserted");
    WriteFile(dir / "basis", basis);
    WriteFile(dir / "new", changed);
    WriteDelta(dir / "basis", dir / "new", dir / "delta");
    std::string other = basis;
    // Flips one bit in a stretch the delta takes from the basis. The file keeps its size, so only
    // the output's hash can tell the two apart.
    other[12000] ^= 1;
    WriteFile(dir / "other", other);
    EXPECT_THROW(ApplyDelta(dir / "other", dir / "delta", dir / "out"), PatchVerificationError);
    ApplyDelta(dir / "basis", dir / "delta", dir / "out");
    EXPECT_TRUE(ReadFile(dir / "out") == changed);
}

// Past its first mebibytes the output is hashed on another thread while it is written: the hash
// must still cover every byte, in order, whether it is checked or only kept.
TEST(DeltaFile, LargeOutputIsHashedWhileWritten) {
    TempDir dir;
    const std::string basis = RandomBytes(6 << 20, 30);
    // The 5 extra bytes keep the copies that follow from starting on a mebibyte boundary in the
    // output.
    const std::string data = RandomBytes((2 << 20) + 5, 31);
    const std::string expected = basis.substr(0, 3 << 20) + data + basis.substr(3 << 20) + basis.substr(0, 1000);
    DeltaBuilder(dir / "delta")
        .Header(Sha1Of(expected))
        .Copy(0, 3 << 20)
        .Data(data)
        .Copy(3 << 20, 3 << 20)
        .Copy(0, 1000)
        .Close();
    std::string changedLate = basis;
    // Only the third command's copy of the upper half reads this byte. It lands 1010 bytes before
    // the end of the 8389613-byte output, so a hash that stopped early would miss the change.
    changedLate[(6 << 20) - 10] ^= 1;
    const struct {
        const char* name;
        std::string basis;
        bool matches;
    } cases[] = {{"basis the delta was made from", basis, true}, {"a byte changed near the end", changedLate, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "basis", c.basis);
        if (c.matches) {
            ApplyDelta(dir / "basis", dir / "delta", dir / "out");
            EXPECT_TRUE(ReadFile(dir / "out") == expected);
        } else {
            EXPECT_THROW(ApplyDelta(dir / "basis", dir / "delta", dir / "out"), PatchVerificationError);
        }
        FileStream basisStream = FileStream::OpenRead(dir / "basis");
        FileStream deltaStream = FileStream::OpenRead(dir / "delta");
        FileStream out = FileStream::Create(dir / "kept");
        DeltaFileReader reader(deltaStream);
        DeltaPatcher patcher;
        // Skips the comparison but still asks for the hash, so this pass completes for the changed
        // basis too.
        patcher.SetSkipVerification(true);
        patcher.SetHashOutput(true);
        patcher.Apply(basisStream, reader, out);
        out.Close();
        // Compared with the hash of the file actually written, not with the one in the delta, so
        // it has to hold in both cases.
        EXPECT_EQ(patcher.OutputHash(), Sha1Of(ReadFile(dir / "kept")));
    }
}

TEST(DeltaFile, StrayBytesBetweenCommandsAreSkipped) {
    TempDir dir;
    WriteFile(dir / "basis", "abcdef");
    // None of the stray bytes is 0x60 or 0x80; either of those would be read as the start of a
    // command and swallow the bytes after it as its fields.
    DeltaBuilder(dir / "delta").Header(Sha1Of("cdXY")).Raw("\x01\x7f").Copy(2, 2).Raw("\xff").Data("XY").Raw("z").Close();
    ApplyDelta(dir / "basis", dir / "delta", dir / "out");
    EXPECT_EQ(ReadFile(dir / "out"), "cdXY");
}

TEST(DeltaFile, DamagedFilesFailWithTheirKind) {
    TempDir dir;
    WriteFile(dir / "basis", "abcdef");
    const auto hash = Sha1Of("abc");
    // Returns the finished file's bytes, so the cases below can cut or alter a valid delta as a
    // plain string.
    auto build = [&](auto&& fill) {
        DeltaBuilder builder(dir / "delta");
        fill(builder);
        builder.Close();
        return ReadFile(dir / "delta");
    };
    const std::string good = build([&](DeltaBuilder& b) { b.Header(hash).Copy(0, 3); });
    const std::size_t markerLength = DeltaFormat::DeltaMarker().size();
    std::string version2 = good;
    version2[markerLength] = 2;
    std::string badEnd = good;
    // Offsets are counted from the end: the copy command takes the last 17 bytes, the end marker
    // comes before it, and the hash before that. So good.size() - 17 is the length of the whole
    // header.
    const std::size_t endLength = DeltaFormat::EndOfMetadataMarker().size();
    badEnd[good.size() - 17 - 1] ^= 1;  // last byte of the end-of-metadata marker

    // Cuts differ in kind. One inside the hash or the copy fields is an end of data, whose message
    // is not checked, while one inside a data command is corruption. That last case keeps the
    // header, the 9 bytes before the data and 2 of its 3 bytes.
    const std::vector<FailureCase> cases = {
        {"other marker", "Q" + good.substr(1), "corrupt", "corrupt"},
        {"cut inside the marker", good.substr(0, 3), "corrupt", "corrupt"},
        {"version 2", version2, "corrupt", "version"},
        {"damaged end-of-metadata marker", badEnd, "corrupt", "corrupt"},
        {"unknown hash", build([&](DeltaBuilder& b) { b.Header(hash, "SHA-256"); }), "unsupported", "SHA-256"},
        {"hash length not the algorithm's", build([&](DeltaBuilder& b) { b.Header(hash, DeltaFormat::Sha1Name(), 19); }),
         "corrupt", "corrupt"},
        {"hash length of gigabytes",
         build([&](DeltaBuilder& b) { b.Header({}, DeltaFormat::Sha1Name(), 0x7FFFFFFF); }), "corrupt", "corrupt"},
        {"name length of gigabytes", good.substr(0, markerLength + 1) + "\xFF\xFF\xFF\xFF\x07", "corrupt", "corrupt"},
        {"negative copy start", build([&](DeltaBuilder& b) { b.Header(hash).Copy(-1, 3); }), "corrupt", "corrupt"},
        {"negative copy length", build([&](DeltaBuilder& b) { b.Header(hash).Copy(0, -3); }), "corrupt", "corrupt"},
        {"cut inside a data command", build([&](DeltaBuilder& b) { b.Header(hash).Data("abc"); }).substr(0, good.size() - 17 + 9 + 2),
         "corrupt", "corrupt"},
        {"data length of exabytes", build([&](DeltaBuilder& b) { b.Header(hash).Raw("\x80").Raw(std::string("\xff\xff\xff\xff\xff\xff\xff\x3f", 8)); }),
         "corrupt", "corrupt"},
        {"cut inside copy fields", good.substr(0, good.size() - 4), "end", ""},
        {"cut inside the expected hash", good.substr(0, good.size() - 17 - endLength - 5), "end", ""},
    };
    ExpectFailures(cases, dir / "bad", [&] { ApplyDelta(dir / "basis", dir / "bad", dir / "out"); });
}

TEST(DeltaFile, FailedMetadataReadStartsOverNextTime) {
    TempDir dir;
    DeltaBuilder(dir / "delta").Header(Sha1Of("abc"), "MD5").Close();
    FileStream delta = FileStream::OpenRead(dir / "delta");
    DeltaFileReader reader(delta);
    // The second attempt must fail just as the first did. A reader that went on from where it had
    // stopped would meet other bytes and give another error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(reader.ExpectedHash(), UnsupportedAlgorithmError);  // not an end of data
        EXPECT_FALSE(reader.MetadataRead());
    }
    DeltaBuilder(dir / "good").Header(Sha1Of("abc")).Close();
    FileStream good = FileStream::OpenRead(dir / "good");
    // The reader has to find the header from the start of the file by itself, even when it is
    // given a stream that stands elsewhere.
    good.Seek(10);
    DeltaFileReader goodReader(good);
    // No separate call reads the metadata first; asking for the algorithm is enough to load it.
    EXPECT_EQ(goodReader.HashAlgorithm()->Name(), DeltaFormat::Sha1Name());
    EXPECT_EQ(goodReader.ExpectedHash(), Sha1Of("abc"));
    EXPECT_TRUE(goodReader.MetadataRead());
}

TEST(FileStream, MixesBufferedReadsWritesAndSeeks) {
    TempDir dir;
    FileStream file = FileStream::Create(dir / "f");
    const std::string big = RandomBytes(200000, 8);
    file.Write("hello", 5);
    file.Write(big.data(), big.size());  // larger than the buffer: written through
    file.Seek(2);
    file.Write("LL", 2);  // overwrite inside what was written
    file.Seek(0);
    // Zero-filled and one byte longer than the read, so the text is terminated for the string
    // comparison.
    char head[6] = {};
    EXPECT_EQ(file.Read(head, 5), 5u);
    EXPECT_STREQ(head, "heLLo");
    // Must land at offset 5, where the caller's reading ended, even if the buffer has read further
    // ahead. It replaces the first byte of big, so the length stays 5 + 200000.
    file.Write("!", 1);  // write right after a buffered read
    EXPECT_EQ(file.Length(), 200005);
    file.Seek(199990);
    std::string tail(100, '\0');
    // Asks for 100 bytes where 200005 - 199990 = 15 remain; the short count trims the string. The
    // file is 5 bytes ahead of big, hence 199985 below.
    tail.resize(file.Read(tail.data(), tail.size()));
    EXPECT_EQ(tail, big.substr(199985));
    file.Close();
    std::string expected = "heLLo" + big;
    expected[5] = '!';
    EXPECT_TRUE(ReadFile(dir / "f") == expected);
}
