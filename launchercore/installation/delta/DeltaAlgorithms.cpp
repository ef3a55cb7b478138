/*
 * Maps the algorithm names found in signature and delta files to objects that implement them. Each
 * lookup makes a new object, so two threads can each hold a digest of their own, and an unknown
 * name throws instead of falling back to the default.
 */
#include "launchercore/installation/delta/DeltaAlgorithms.h"

#include "launchercore/installation/delta/DeltaErrors.h"
#include "launchercore/installation/delta/DeltaFormat.h"
#include "launchercore/installation/delta/NamedHashAlgorithm.h"
#include "launchercore/installation/delta/RollingAdlerChecksum.h"

namespace launchercore {

std::shared_ptr<IStrongHash> DeltaHashes::Sha1() {
    return std::make_shared<NamedHashAlgorithm>("SHA1", DeltaFormat::Sha1Name());
}

std::shared_ptr<IStrongHash> DeltaHashes::ByName(const std::string& name) {
    // Compares with the same constant that Sha1 passes on, so the two cannot drift apart.
    if (name == DeltaFormat::Sha1Name()) return Sha1();
    throw UnsupportedAlgorithmError("unsupported hash algorithm: " + name);
}

std::shared_ptr<IRollingSum> DeltaRollingSums::Default() { return std::make_shared<RollingAdlerChecksum>(); }

std::shared_ptr<IRollingSum> DeltaRollingSums::ByName(const std::string& name) {
    if (name == DeltaFormat::RollingSumName()) return Default();
    throw UnsupportedAlgorithmError("unsupported rolling checksum: " + name);
}

}  // namespace launchercore
