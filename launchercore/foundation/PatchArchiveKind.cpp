/*
 * Translates archive kinds to names and back by scanning one shared table, so both directions
 * agree.
 */
#include "launchercore/foundation/PatchArchiveKind.h"

#include <array>
#include <utility>

namespace launchercore {
namespace {

// A new kind needs a row here and a larger count; without the row its name is empty and its text
// is not recognized.
constexpr std::array<std::pair<PatchArchiveKind, std::string_view>, 3> names{{
    {PatchArchiveKind::Zip, "Zip"},
    {PatchArchiveKind::Tar, "Tar"},
    {PatchArchiveKind::TarGz, "TarGz"},
}};

}  // namespace

std::string_view PatchArchiveKindName(PatchArchiveKind kind) {
    for (const auto& [value, name] : names) {
        if (value == kind) return name;
    }
    return {};
}

std::optional<PatchArchiveKind> ParsePatchArchiveKind(std::string_view name) {
    for (const auto& [value, text] : names) {
        // The comparison is case-sensitive: "zip" gives nothing.
        if (text == name) return value;
    }
    return std::nullopt;
}

}  // namespace launchercore
