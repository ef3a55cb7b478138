#pragma once
// Helpers shared by the delta library's tests: random bytes, signature and delta files on disk,
// and a sink that records the commands it receives.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launchercore/installation/delta/CopyRunMerger.h"
#include "launchercore/installation/delta/DeltaAlgorithms.h"
#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/DeltaFileReader.h"
#include "launchercore/installation/delta/DeltaFileWriter.h"
#include "launchercore/installation/delta/DeltaFiles.h"
#include "launchercore/installation/delta/DeltaGenerator.h"
#include "launchercore/installation/delta/DeltaPatcher.h"
#include "launchercore/installation/delta/FileStream.h"
#include "launchercore/installation/delta/SignatureFileReader.h"
#include "launchercore/installation/delta/SignatureFileWriter.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"

namespace deltatest {

using namespace launchercore;
namespace fs = std::filesystem;

using testsupport::RandomBytes;

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> Sha1Of(const std::string& bytes) {
    return DeltaHashes::Sha1()->ComputeHash(Bytes(bytes), 0, static_cast<std::int64_t>(bytes.size()));
}

using DeltaFiles::ApplyDelta;
using DeltaFiles::OutputCheck;
using DeltaFiles::WriteSignature;

// Signature of basis beside the delta (delta + ".sig"), then the delta of newFile against it.
inline void WriteDelta(const fs::path& basis, const fs::path& newFile, const fs::path& delta,
                       std::int16_t blockSize = SignatureGenerator::DefaultBlockSize) {
    const fs::path signature = delta.string() + ".sig";
    WriteSignature(basis, signature, blockSize);
    DeltaFiles::WriteDelta(signature, newFile, delta);
}

// Records every command; data commands keep their bytes.
struct Command {
    char Kind;  // 'c' copy, 'd' data
    std::int64_t Start;
    std::int64_t Length;
    bool operator==(const Command&) const = default;
};

class RecordingSink : public IDeltaSink {
public:
    void WriteMetadata(IStrongHash&, const std::vector<std::uint8_t>& hash) override { Hash = hash; }
    void WriteCopyCommand(ByteRange range) override { Commands.push_back({'c', range.Start, range.Length}); }
    void WriteDataCommand(FileStream&, std::int64_t offset, std::int64_t length) override {
        Commands.push_back({'d', offset, length});
    }
    void Finish() override { Finished = true; }

    std::vector<std::uint8_t> Hash;
    std::vector<Command> Commands;
    bool Finished = false;
};

// A case of a reader's failure table: the bytes of a damaged file and the failure they give.
struct FailureCase {
    const char* Name;
    std::string Bytes;
    const char* Kind;     // "corrupt", "unsupported" or "end" (end of data)
    const char* Message;  // part of the message
};

// Writes each case to file, runs read on it and checks the kind and message of its failure.
template <typename Read>
void ExpectFailures(const std::vector<FailureCase>& cases, const fs::path& file, Read&& read) {
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::WriteFile(file, c.Bytes);
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const CorruptDeltaFileError& e) {
            EXPECT_STREQ(c.Kind, "corrupt");
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        } catch (const UnsupportedAlgorithmError& e) {
            EXPECT_STREQ(c.Kind, "unsupported");
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        } catch (const EndOfDataError&) {
            EXPECT_STREQ(c.Kind, "end");
        }
    }
}

}  // namespace deltatest
