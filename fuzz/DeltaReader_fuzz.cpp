// Applies an arbitrary delta file to a fixed basis with verification: only the library's own
// errors may come out, and nothing may allocate more than the input justifies.
#include "FuzzFiles.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/delta/DeltaFileReader.h"
#include "launchercore/installation/delta/DeltaPatcher.h"

using namespace launchercore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FileStream basis = fuzzing::PatternFile(4096);
    FileStream delta = fuzzing::MemoryFile(data, size);
    FileStream output = fuzzing::MemoryFile(nullptr, 0);
    try {
        DeltaFileReader reader(delta);
        DeltaPatcher().Apply(basis, reader, output);
    } catch (const Error&) {
    }
    return 0;
}
