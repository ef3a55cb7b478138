#pragma once
// Lookup of the strong hash and the rolling checksum by the names stored in files.
#include <memory>
#include <string>

#include "launchercore/installation/delta/IRollingSum.h"
#include "launchercore/installation/delta/IStrongHash.h"

namespace launchercore {

struct DeltaHashes {
    static std::shared_ptr<IStrongHash> Sha1();
    static std::shared_ptr<IStrongHash> Default() { return Sha1(); }
    // Exact, case-sensitive match; anything else is an UnsupportedAlgorithmError.
    static std::shared_ptr<IStrongHash> ByName(const std::string& name);
};

struct DeltaRollingSums {
    static std::shared_ptr<IRollingSum> Default();
    static std::shared_ptr<IRollingSum> ByName(const std::string& name);
};

}  // namespace launchercore
