#pragma once
// The error kinds of the binary delta library.
#include "launchercore/foundation/Errors.h"

namespace launchercore {

// An algorithm name the library does not know.
class UnsupportedAlgorithmError : public Error {
public:
    using Error::Error;
};

// A signature or delta file whose structure is wrong.
class CorruptDeltaFileError : public Error {
public:
    using Error::Error;
};

// A patched file whose hash differs from the expected one, or a block size out of range.
class PatchVerificationError : public Error {
public:
    using Error::Error;
};

}  // namespace launchercore
