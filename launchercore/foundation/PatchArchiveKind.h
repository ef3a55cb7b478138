#pragma once
// The archive formats of patch packages. The numbers are stored; the names are the kind field of
// patch-list lines, written by the patch builder and read by the patch engine.
#include <cstdint>
#include <optional>
#include <string_view>

namespace launchercore {

enum class PatchArchiveKind : int32_t {
    Zip = 0,
    Tar = 1,
    TarGz = 2,  // tar inside a gzip stream
};

// "Zip", "Tar", "TarGz"; empty for a number that is no kind.
std::string_view PatchArchiveKindName(PatchArchiveKind kind);
// The kind of an exact name; nothing for any other text.
std::optional<PatchArchiveKind> ParsePatchArchiveKind(std::string_view name);

}  // namespace launchercore
