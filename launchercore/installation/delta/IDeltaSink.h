#pragma once
#include <cstdint>
#include <vector>

#include "launchercore/installation/delta/IStrongHash.h"

namespace launchercore {

class FileStream;

// A range of the basis file.
struct ByteRange {
    std::int64_t Start = 0;
    std::int64_t Length = 0;

    bool operator==(const ByteRange&) const = default;
};

// Receives a delta as it is produced: the metadata, then copy and data commands in order.
class IDeltaSink {
public:
    virtual ~IDeltaSink() = default;
    virtual void WriteMetadata(IStrongHash& hashAlgorithm, const std::vector<std::uint8_t>& expectedHash) = 0;
    virtual void WriteCopyCommand(ByteRange range) = 0;
    // The literal bytes are source[offset .. offset+length); the source keeps its position.
    virtual void WriteDataCommand(FileStream& source, std::int64_t offset, std::int64_t length) = 0;
    virtual void Finish() = 0;
};

}  // namespace launchercore
