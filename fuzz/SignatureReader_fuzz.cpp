// Reads an arbitrary signature file, then generates a delta against it: only the library's
// own errors may come out.
#include "FuzzFiles.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/delta/DeltaGenerator.h"
#include "launchercore/installation/delta/IDeltaSink.h"
#include "launchercore/installation/delta/SignatureFileReader.h"

using namespace launchercore;

namespace {

class ReadSignatureSource : public ISignatureSource {
public:
    explicit ReadSignatureSource(FileSignature signature) : signature_(std::move(signature)) {}
    FileSignature ReadSignature() override { return signature_; }

private:
    FileSignature signature_;
};

class NullSink : public IDeltaSink {
public:
    void WriteMetadata(IStrongHash&, const std::vector<std::uint8_t>&) override {}
    void WriteCopyCommand(ByteRange) override {}
    void WriteDataCommand(FileStream&, std::int64_t, std::int64_t) override {}
    void Finish() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader opens its file by path.
    int fd = fuzzing::MemoryDescriptor(data, size);
    try {
        SignatureFileReader reader("/proc/self/fd/" + std::to_string(fd), nullptr);
        ReadSignatureSource source(reader.ReadSignature());
        FileStream newFile = fuzzing::PatternFile(20000);
        NullSink sink;
        DeltaGenerator().BuildDelta(newFile, source, sink);
    } catch (const Error&) {
    }
    ::close(fd);
    return 0;
}
