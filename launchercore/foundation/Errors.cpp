/*
 * Turns errno values into the exceptions of the hierarchy, each message ending in the strerror
 * text. An errno without a kind of its own, such as EIO, becomes a plain IoError, so a caller
 * catching IoError gets them all.
 */
#include "launchercore/foundation/Errors.h"

#include <cerrno>
#include <cstring>

namespace launchercore {

SystemError::SystemError(const std::string& what, int errorNumber)
    : Error(what + ": " + std::strerror(errorNumber)), errorNumber_(errorNumber) {}

void ThrowIoError(const std::string& what, const std::string& path, int errorNumber) {
    std::string text = what + ": " + path + ": " + std::strerror(errorNumber);
    if (errorNumber == ENOENT) throw FileNotFoundError(text);
    if (errorNumber == ENOTDIR) throw DirectoryNotFoundError(text);
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) throw DiskFullError(text);
    if (errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS) throw AccessDeniedError(text);
    throw IoError(text);
}

}  // namespace launchercore
