#pragma once
// Why an install or an update failed, as far as the launcher can tell from the error, and the
// card's plain-language message for it (its technical detail goes to the logs).
#include <exception>
#include <string_view>

namespace launchercore {

enum class FailureCause {
    Other,          // none of the below, or not known
    Unreachable,    // the server cannot be reached, or stopped answering
    ServerRefused,  // the server answered with an error: refused, no such file, failed
    NoPermission,   // a folder or file that may not be written (also a read-only file system)
    NoSpace,        // the disk or the quota is full
    Damaged,        // what was downloaded is damaged, or not what was published
    Refused,        // the package holds what may not be installed
};

// The cause an error of a download, an archive or a file operation tells.
FailureCause CauseOf(const std::exception& error);

// The localization keys of the card's message after a package install, or an update, that
// failed for the cause (EditionTexts).
std::string_view InstallFailureKey(FailureCause cause);
std::string_view UpdateFailureKey(FailureCause cause);

}  // namespace launchercore
