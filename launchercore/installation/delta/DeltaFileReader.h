#pragma once
#include <memory>

#include "launchercore/installation/delta/BinaryReader.h"
#include "launchercore/installation/delta/IDeltaSource.h"
#include "launchercore/installation/delta/IProgressSink.h"

namespace launchercore {

// Reads a delta file from a stream it does not own. Structural damage is a
// CorruptDeltaFileError, an unknown hash an UnsupportedAlgorithmError, and a command cut off
// inside its fixed fields an EndOfDataError.
class DeltaFileReader : public IDeltaSource {
public:
    explicit DeltaFileReader(FileStream& delta, std::shared_ptr<IProgressSink> progress = nullptr);

    // Reads and checks the header once; a failed read is tried again from the start next time.
    void ReadMetadata();
    const std::vector<std::uint8_t>& ExpectedHash() override;
    std::shared_ptr<IStrongHash> HashAlgorithm() override;
    // Delivers the commands from the stream's current position on; data in chunks of at most 4 MiB.
    void Apply(const WriteDataAction& writeData, const CopyAction& copy) override;

    BinaryReader& Reader() { return reader_; }
    const std::shared_ptr<IProgressSink>& Progress() const { return progress_; }
    bool MetadataRead() const { return metadataRead_; }

private:
    BinaryReader reader_;
    std::shared_ptr<IProgressSink> progress_;
    std::vector<std::uint8_t> expectedHash_;
    std::shared_ptr<IStrongHash> algorithm_;
    bool metadataRead_ = false;
    std::vector<std::uint8_t> chunk_;
};

}  // namespace launchercore
