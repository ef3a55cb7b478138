#pragma once
// One entry of the patch list: a patch from one version to another, the SHA-1 hash text of its
// archive and the archive's format, with the file names under which the patch is published.
//
// A patch-list line is "from>to>hash>kind" (the separator is InstallConfig::FieldSeparator),
// ended by CR LF; further fields are ignored. The kind is a name of PatchArchiveKindName,
// matched case-sensitively.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/foundation/VersionNumber.h"

namespace launchercore {

struct InstallConfig;

struct PatchInfo {
    static constexpr std::string_view VersionJoiner = "-";
    static constexpr std::string_view ArchiveSuffix = ".patch";
    static constexpr std::string_view ManifestSuffix = ".manifest";

    // Parses one patch-list line. Throws FormatError (fewer than four fields, unknown kind) or
    // the errors of VersionNumber::Parse.
    PatchInfo(std::string_view line, const InstallConfig& config);
    // The versions only (the patch builder names the packages it builds with it).
    PatchInfo(VersionNumber from, VersionNumber to);

    // Reads a whole patch list: a leading byte-order mark is stripped, lines end at LF, empty
    // lines are skipped. A line that does not parse costs one install-log line and is left out.
    static std::vector<PatchInfo> ParseList(std::string_view text, const InstallConfig& config);

    std::string BaseName() const;      // from + VersionJoiner + to, e.g. "1.0-1.1"
    std::string ArchiveName() const;   // BaseName() + ArchiveSuffix
    std::string ManifestName() const;  // BaseName() + ManifestSuffix

    friend bool operator==(const PatchInfo&, const PatchInfo&) = default;

    VersionNumber From;
    VersionNumber To;
    std::string Hash;  // SHA-1 hash text of the archive, compared exactly
    PatchArchiveKind Kind = PatchArchiveKind::Zip;
};

}  // namespace launchercore
