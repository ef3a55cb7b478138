#pragma once
#include "launchercore/installation/delta/BinaryWriter.h"
#include "launchercore/installation/delta/IDeltaSink.h"

namespace launchercore {

// Writes the delta file format to a stream; Finish does nothing, the caller flushes and closes.
class DeltaFileWriter : public IDeltaSink {
public:
    explicit DeltaFileWriter(FileStream& output) : writer_(output) {}

    void WriteMetadata(IStrongHash& hashAlgorithm, const std::vector<std::uint8_t>& expectedHash) override;
    void WriteCopyCommand(ByteRange range) override;
    // A range reaching past the end of the source is an ArgumentOutOfRangeError and writes
    // nothing, so no command ever announces more bytes than follow.
    void WriteDataCommand(FileStream& source, std::int64_t offset, std::int64_t length) override;
    void Finish() override {}
    BinaryWriter& Writer() { return writer_; }

private:
    BinaryWriter writer_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace launchercore
