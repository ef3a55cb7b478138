/*
 * Turns the text of a patch list into entries and derives the published file names from an entry's
 * two versions. ParseList cuts the text into lines and hands each to the parsing constructor,
 * whose exceptions it catches line by line, so one bad line does not cost the others.
 */
#include "launchercore/installation/PatchInfo.h"

#include <utility>

#include "engine/Debug.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InstallLog.h"
#include "launchercore/foundation/Utf8.h"

namespace launchercore {

// Leaves Hash empty and Kind at its default.
PatchInfo::PatchInfo(VersionNumber from, VersionNumber to) : From(std::move(from)), To(std::move(to)) {}

PatchInfo::PatchInfo(std::string_view line, const InstallConfig& config) {
    std::vector<std::string_view> fields;
    // Stops at four fields or at the end of the line. In "1.0>1.1>h>k>x" the fourth field is "k",
    // and "x" is never looked at.
    while (fields.size() < 4) {
        auto end = line.find(config.FieldSeparator);
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 1);
    }
    if (fields.size() < 4)
        throw FormatError("the line has " + std::to_string(fields.size()) + " fields instead of four");
    From = VersionNumber::Parse(fields[0]);
    To = VersionNumber::Parse(fields[1]);
    Hash = std::string(fields[2]);
    std::string kindName;
    for (char c : fields[3]) {
        // ParseList leaves the CR on the line, and it would otherwise make the kind name unknown.
        if (c != '\r' && c != '\n') kindName.push_back(c);
    }
    auto kind = ParsePatchArchiveKind(kindName);
    if (!kind) throw FormatError("unknown archive kind '" + Utf8::Sanitize(kindName) + "'");
    Kind = *kind;
}

std::vector<PatchInfo> PatchInfo::ParseList(std::string_view text, const InstallConfig& config) {
    std::vector<PatchInfo> entries;
    text = Utf8::StripBom(text);
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Advances before parsing, so a refused line cannot be read again.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // For a line of only CRs the search gives npos, and npos + 1 wraps to 0, which makes the
        // content empty.
        std::string_view content = line.substr(0, line.find_last_not_of('\r') + 1);
        if (content.empty()) continue;  // an empty line, also one written with CR LF
        try {
            entries.emplace_back(line, config);
        } catch (const std::exception& error) {
            std::string message = "skipped patch-list line '" + Utf8::Sanitize(content) + "': " + error.what();
            try {
                InstallLog::Log(message, config);
            } catch (const std::exception& logError) {
                // An unwritable log must not stop the reading of the list.
                engine::Debug::LogWarning(message + " (install log: " + logError.what() + ")");
            }
        }
    }
    return entries;
}

std::string PatchInfo::BaseName() const { return From.ToString() + std::string(VersionJoiner) + To.ToString(); }
std::string PatchInfo::ArchiveName() const { return BaseName() + std::string(ArchiveSuffix); }
std::string PatchInfo::ManifestName() const { return BaseName() + std::string(ManifestSuffix); }

}  // namespace launchercore
