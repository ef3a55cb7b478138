/*
 * Carries out the three steps of a binary update on paths. The signature file from WriteSignature
 * feeds WriteDelta, whose delta feeds ApplyDelta together with the same basis. Each function opens
 * its streams, connects the objects that work on them by reference, and closes the output once the
 * work has succeeded.
 */
#include "launchercore/installation/delta/DeltaFiles.h"

#include "launchercore/installation/delta/CopyRunMerger.h"
#include "launchercore/installation/delta/DeltaFileReader.h"
#include "launchercore/installation/delta/DeltaFileWriter.h"
#include "launchercore/installation/delta/DeltaGenerator.h"
#include "launchercore/installation/delta/DeltaPatcher.h"
#include "launchercore/installation/delta/FileStream.h"
#include "launchercore/installation/delta/SignatureFileReader.h"
#include "launchercore/installation/delta/SignatureFileWriter.h"

namespace launchercore::DeltaFiles {

namespace fs = std::filesystem;

void WriteSignature(const fs::path& basis, const fs::path& signature, std::int16_t blockSize) {
    SignatureGenerator generator;
    generator.SetBlockSize(blockSize);
    FileStream in = FileStream::OpenRead(basis);
    // Created after the input is opened, so an exception there leaves an earlier signature file
    // untouched.
    FileStream out = FileStream::Create(signature);
    SignatureFileWriter writer(out);
    generator.Generate(in, writer);
    out.Close();
}

void WriteDelta(const fs::path& signature, const fs::path& newFile, const fs::path& delta,
                const std::vector<std::uint8_t>* newHash) {
    SignatureFileReader reader(signature, nullptr);
    FileStream in = FileStream::OpenRead(newFile);
    FileStream out = FileStream::Create(delta);
    DeltaFileWriter writer(out);
    // Unchanged stretches of the basis arrive as one copy per block; one command each suffices.
    CopyRunMerger merger(writer);
    // BuildDelta ends with Finish, which makes the merger pass on its last run before the file is
    // closed.
    DeltaGenerator().BuildDelta(in, reader, merger, newHash);
    out.Close();
}

std::vector<std::uint8_t> ApplyDelta(const fs::path& basis, const fs::path& delta, const fs::path& output,
                                     OutputCheck check) {
    FileStream basisStream = FileStream::OpenRead(basis);
    FileStream deltaStream = FileStream::OpenRead(delta);
    // The basis is still to be read at this point, so output must not be the same file.
    FileStream out = FileStream::Create(output);
    DeltaFileReader reader(deltaStream);
    DeltaPatcher patcher;
    // Verify sets neither flag, Hash sets both, and None only skips the verification.
    patcher.SetSkipVerification(check != OutputCheck::Verify);
    patcher.SetHashOutput(check == OutputCheck::Hash);
    patcher.Apply(basisStream, reader, out);
    out.Close();
    return patcher.OutputHash();
}

}  // namespace launchercore::DeltaFiles
