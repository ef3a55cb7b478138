#pragma once
#include "launchercore/installation/delta/BinaryWriter.h"
#include "launchercore/installation/delta/FileSignature.h"

namespace launchercore {

// Writes the signature file format to a stream; the caller flushes and closes it.
class SignatureFileWriter : public ISignatureSink {
public:
    explicit SignatureFileWriter(FileStream& output) : writer_(output) {}

    void WriteMetadata(IStrongHash& hashAlgorithm, IRollingSum& rollingSum) override;
    void WriteChunk(const BlockSignature& block) override;
    BinaryWriter& Writer() { return writer_; }

private:
    BinaryWriter writer_;
};

}  // namespace launchercore
