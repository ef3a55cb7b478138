#pragma once
#include <filesystem>
#include <memory>

#include "launchercore/installation/delta/BinaryReader.h"
#include "launchercore/installation/delta/FileSignature.h"
#include "launchercore/installation/delta/FileStream.h"
#include "launchercore/installation/delta/IProgressSink.h"

namespace launchercore {

// Reads and checks a signature file. The file stays open until the reader goes away.
class SignatureFileReader : public ISignatureSource {
public:
    // A missing file is a FileNotFoundError.
    SignatureFileReader(const std::filesystem::path& path, std::shared_ptr<IProgressSink> progress);

    // CorruptDeltaFileError for a damaged structure, UnsupportedAlgorithmError for unknown
    // algorithm names, EndOfDataError for a file cut inside a field.
    FileSignature ReadSignature() override;
    const std::shared_ptr<IProgressSink>& Progress() const { return progress_; }
    BinaryReader& Reader() { return reader_; }

private:
    std::shared_ptr<IProgressSink> progress_;
    FileStream stream_;
    BinaryReader reader_;
};

}  // namespace launchercore
