/*
 * Turns a caught error into a cause by its run-time type, and a cause into the localization key
 * for the card. CauseOf serves installs and updates alike; the two key functions then choose the
 * wording for the one or the other. An error that fits no cause ends in the general message.
 */
#include "launchercore/app/FailureCause.h"

#include "launchercore/app/EditionTexts.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/PatchEngine.h"
#include "launchercore/installation/ResumableDownloader.h"

namespace launchercore {

FailureCause CauseOf(const std::exception& error) {
    if (auto download = dynamic_cast<const DownloadError*>(&error)) {
        // An HTTP status or FTP reply of 400 and above is the server's refusal; anything else
        // (no answer, a connection cut short) is a server that cannot be reached.
        return download->Status() >= 400 ? FailureCause::ServerRefused : FailureCause::Unreachable;
    }
    // Each cast also matches derived types and gives null for others, so an unmatched error falls
    // through to Other.
    if (dynamic_cast<const ArchiveEntryRefusedError*>(&error)) return FailureCause::Refused;
    if (dynamic_cast<const DiskFullError*>(&error)) return FailureCause::NoSpace;
    if (dynamic_cast<const AccessDeniedError*>(&error)) return FailureCause::NoPermission;
    if (dynamic_cast<const FormatError*>(&error) || dynamic_cast<const PatchPackageError*>(&error)) return FailureCause::Damaged;
    return FailureCause::Other;
}

std::string_view InstallFailureKey(FailureCause cause) {
    // Without a default label the compiler can warn when a new cause has no case here.
    switch (cause) {
        case FailureCause::Unreachable: return EditionTexts::DownloadFailed;
        case FailureCause::ServerRefused: return EditionTexts::ServerRefused;
        case FailureCause::NoPermission: return EditionTexts::NoPermission;
        case FailureCause::NoSpace: return EditionTexts::NoSpace;
        case FailureCause::Damaged: return EditionTexts::Damaged;
        case FailureCause::Refused: return EditionTexts::PackageRefused;
        case FailureCause::Other: break;
    }
    return EditionTexts::ExtractFailed;
}

std::string_view UpdateFailureKey(FailureCause cause) {
    switch (cause) {
        case FailureCause::Unreachable: return EditionTexts::UpdateUnreachable;
        case FailureCause::ServerRefused: return EditionTexts::UpdateServerRefused;
        case FailureCause::NoPermission: return EditionTexts::UpdateNoPermission;
        case FailureCause::NoSpace: return EditionTexts::UpdateNoSpace;
        // Updates have no separate text for refused content, so both causes share one. A key
        // returned here must also stand in UpdateFailures, or IsUpdateFailure will not recognize
        // it.
        case FailureCause::Damaged:
        case FailureCause::Refused: return EditionTexts::UpdateDamaged;
        case FailureCause::Other: break;
    }
    return EditionTexts::UpdateFailed;
}

}  // namespace launchercore
