/*
 * Turns each std::system_error of the platform's atomic file, whether from creating, writing or
 * committing, into an IoError that names the final path and carries the error code.
 */
#include "launchercore/foundation/AtomicFile.h"

#include "launchercore/foundation/Errors.h"

namespace launchercore {

AtomicFile::AtomicFile(const std::filesystem::path& finalPath, platform::FileMode mode) : final_(finalPath) {
    try {
        // Built in the body through the optional, so the catch can use final_, which is already
        // set.
        file_.emplace(finalPath, mode);
    } catch (const std::system_error& e) {
        ThrowIoError("Cannot create a file in the folder of", final_.string(), e.code().value());
    }
}

void AtomicFile::Write(const char* data, size_t size) {
    try {
        file_->Write(data, size);
    } catch (const std::system_error& e) {
        ThrowIoError("Cannot write", final_.string(), e.code().value());
    }
}

void AtomicFile::Commit(bool replace, bool flush) {
    try {
        file_->Commit(replace, flush);
    } catch (const std::system_error& e) {
        ThrowIoError("Cannot write", final_.string(), e.code().value());
    }
}

}  // namespace launchercore
