/*
 * Serialises a signature as a metadata header followed by one record per block. WriteMetadata must
 * come first, and the field order and widths must match what SignatureFileReader reads.
 */
#include "launchercore/installation/delta/SignatureFileWriter.h"

#include "launchercore/installation/delta/DeltaFormat.h"

namespace launchercore {

void SignatureFileWriter::WriteMetadata(IStrongHash& hashAlgorithm, IRollingSum& rollingSum) {
    writer_.WriteBytes(DeltaFormat::SignatureMarker());
    writer_.WriteByte(DeltaFormat::Version);
    writer_.WriteString(hashAlgorithm.Name());
    writer_.WriteString(rollingSum.Name());
    writer_.WriteBytes(DeltaFormat::EndOfMetadataMarker());
}

void SignatureFileWriter::WriteChunk(const BlockSignature& block) {
    // block.Start is left out, since the reader rebuilds it from the lengths.
    writer_.WriteInt16(block.Length);
    writer_.WriteUInt32(block.RollingChecksum);
    writer_.WriteBytes(block.Hash);
}

}  // namespace launchercore
