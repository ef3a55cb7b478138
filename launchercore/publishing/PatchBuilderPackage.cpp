// The patch-package half of PatchBuilder: from two stored versions to an archive, an encrypted
// manifest and a patch-list line.
#include <algorithm>
#include <map>
#include <set>

#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/installation/PatchInfo.h"
#include "launchercore/installation/delta/DeltaFiles.h"
#include "launchercore/publishing/PatchBuilder.h"
#include "launchercore/publishing/PublishFiles.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LineEnd = "\r\n";

const std::string PatchStartText = "Building a patch";
const std::string SameVersionText = "A patch needs two different versions";
const std::string FileFailedText = "A file of the patch could not be prepared";
const std::string PackingTitle = "Packing";
const std::string SignatureRemovalText = "Removing the signature files";
const std::string WorkRemovalText = "Removing the work folder";
const std::string ArchiveTitle = "Archive";
const std::string PatchListTitle = "Patch list";
const std::string PatchListText = "Adding the patch to the patch list";
const std::string ManifestTitle = "Patch manifest";
const std::string ManifestText = "Writing the patch manifest";
const std::string PatchDoneTitle = "Patch built";

// Splits at line feeds, strips one carriage return and drops empty lines: "a\r\n\r\nb" gives "a"
// and "b". A last line without a line feed is kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Whether a patch-list line is the one for this pair of versions; lines that do not parse are
// left alone.
bool IsLineFor(const std::string& line, char separator, const VersionNumber& from, const VersionNumber& to) {
    const size_t first = line.find(separator);
    if (first == std::string::npos) return false;
    // In "1.0>1.1>H>K" the separators found are at 3 and 7, so the versions are the three
    // characters before the first and the three between the two.
    const size_t second = line.find(separator, first + 1);
    if (second == std::string::npos) return false;
    std::optional<VersionNumber> lineFrom;
    std::optional<VersionNumber> lineTo;
    // Compares parsed versions, not text. The order of the conditions matters: the optionals are
    // dereferenced only after both parses have succeeded.
    return VersionNumber::TryParse(std::string_view(line).substr(0, first), lineFrom) &&
           VersionNumber::TryParse(std::string_view(line).substr(first + 1, second - first - 1), lineTo) &&
           *lineFrom == from && *lineTo == to;
}

// The bits an installation receives: without setuid, setgid and sticky, which are never installed.
fs::perms PermissionBits(const fs::path& file) {
    // For example, mode 4755 is compared as 755, so a file that differs only in setuid does not
    // count as a mode change.
    return fs::status(file).permissions() & (fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
}

}  // namespace

// Checks the whole request before touching the disk, then fills a work folder with deltas, whole
// files and delete markers, packs it, and records the result in the patch list and manifest. The
// refusals lie outside the per-file try, so each is reported through Error once.
void PatchBuilder::BuildPatch(const std::string& from, const std::string& to, PatchArchiveKind kind) {
    OperationStarted(PatchStartText);
    if (from == to) Refuse(SameVersionText);
    // The kind's name becomes the last field of the patch-list line, and an unknown kind has an
    // empty name. Compress writes no archive for such a kind, so it is stopped here.
    if (PatchArchiveKindName(kind).empty()) Refuse("Unknown archive kind " + std::to_string(static_cast<int>(kind)));
    const VersionNumber fromV(from);
    const VersionNumber toV(to);
    // Both lists grow during a build, and a failed build leaves its entries behind; without
    // clearing they would end up in this patch's manifest and cleanup.
    Manifest.clear();
    signatureFiles_.clear();

    const fs::path oldFolder = VersionFolder(fromV);
    const fs::path newFolder = VersionFolder(toV);
    const std::vector<std::string> oldFiles = PublishFiles::ListRelativeFiles(oldFolder);
    const std::vector<std::string> newFiles = PublishFiles::ListRelativeFiles(newFolder);
    // The vectors give the order of work; the sets answer whether a path exists in the other
    // version and allow the prefix search below.
    const std::set<std::string> oldSet(oldFiles.begin(), oldFiles.end());
    const std::set<std::string> newSet(newFiles.begin(), newFiles.end());
    const PatchInfo patch(fromV, toV);

    // A plain entry with one of the engine's entry extensions would be applied as a delta or a
    // delete marker: refuse the version before writing anything.
    const std::string delta(InstallConfig::DeltaExtension);
    // The third suffix is that of the signature files CreateDelta puts beside its deltas. A
    // shipped file with such a name could share a path with one of them and be overwritten or
    // deleted.
    const std::string reserved[] = {delta, std::string(InstallConfig::DeleteMarkerExtension), delta + std::string(SignatureSuffix)};
    for (const std::string& rel : newFiles) {
        if (IsExcludedPath(rel)) continue;
        for (const std::string& suffix : reserved) {
            if (rel.ends_with(suffix))
                Refuse("Version " + toV.ToString() + " ships " + rel + ", whose name ends in the reserved suffix " + suffix);
        }
        // A patch entry is a file; there is no entry that removes a folder to put a file in its place.
        const std::string asFolder = rel + "/";
        // The set is sorted, so the old paths below this name stand together, starting at
        // lower_bound. For a new file "E/data" the search starts at "E/data/" and meets
        // "E/data/x.bin", but not "E/data.bin". Excluded old files do not cause a refusal, so the
        // loop walks past them.
        for (auto old = oldSet.lower_bound(asFolder); old != oldSet.end() && old->starts_with(asFolder); ++old) {
            if (!IsExcludedPath(*old))
                Refuse("Version " + toV.ToString() + " replaces the folder " + rel + " of version " + fromV.ToString() +
                       " with a file, which a patch cannot carry");
        }
    }

    // Leftovers of an earlier, failed build must not reach this archive.
    if (fs::exists(Config.PatchWorkFolder)) FileSystemUtil::DeleteDirectory(Config.PatchWorkFolder);
    // The archive is made from this subfolder, while the whole PatchWorkFolder is deleted before
    // and after the build, so nothing else may be kept there.
    const fs::path work = Config.PatchWorkFolder / patch.BaseName();
    FileSystemUtil::EnsureDirectory(work, Config);

    // The hashes recorded at publishing: only files that changed are read. A file a manifest
    // does not name is hashed from the store.
    const std::map<std::string, std::string> oldHashes = ReadVersionManifest(fromV), newHashes = ReadVersionManifest(toV);
    // A recorded hash is used without reading the file. Stored files must therefore not be edited
    // in place once their manifest exists, or a change would go unnoticed here.
    const auto hashOf = [](const std::map<std::string, std::string>& hashes, const fs::path& folder, const std::string& rel) {
        auto known = hashes.find(rel);
        return known != hashes.end() ? known->second : HashUtil::Sha1FileBase64(folder / rel);
    };

    // The five are the closing steps: signatures, archive, work folder, patch list and manifest.
    // Ten new and eight old files give a total of 23.
    OverallRange(0, static_cast<int32_t>(newFiles.size() + oldFiles.size() + 5));
    for (const std::string& rel : newFiles) {
        try {
            if (IsExcludedPath(rel)) continue;
            const fs::path newFile = newFolder / rel;
            FileStarted(newFile.string());
            StepRange(0, 1);
            // A delta carries content only, so a file whose mode changes travels whole, with its mode.
            if (oldSet.contains(rel) && PermissionBits(oldFolder / rel) == PermissionBits(newFile)) {
                const std::string newHash = hashOf(newHashes, newFolder, rel);
                // Equal hashes add nothing to the package: a file with the same content and mode
                // in both versions has no entry at all.
                if (newHash != hashOf(oldHashes, oldFolder, rel)) {
                    FileSystemUtil::EnsureDirectory((work / rel).parent_path(), Config);
                    CreateDelta(oldFolder / rel, newFile, work / (rel + delta), newHash);
                    // Only deltas are recorded, so that the manifest tells what content each one
                    // must produce; files copied whole are left out of it.
                    Manifest.emplace_back(rel, newHash);
                }
            } else {
                // Reached by files that are new in this version and by those whose permission bits
                // changed, even when their content is the same.
                FileSystemUtil::EnsureDirectory((work / rel).parent_path(), Config);
                FileSystemUtil::CopyFile(newFile, work / rel, true);
            }
            FileFinished(newFile.string());
            AdvanceBoth();
        } catch (const std::exception& e) {
            // A failed delta has already been reported by CreateDelta, so it raises Error twice.
            // The work folder stays as it is until the next build removes it.
            Error(std::string(ErrorTitle), FileFailedText + ": " + rel, &e);
            throw;
        }
    }
    for (const std::string& rel : oldFiles) {
        // No delete marker is made for excluded files, so a patch never asks for an installation's
        // logs or user data to be removed.
        if (IsExcludedPath(rel)) continue;
        const fs::path oldFile = oldFolder / rel;
        FileStarted(oldFile.string());
        StepRange(0, 1);
        if (!newSet.contains(rel)) {
            FileSystemUtil::EnsureDirectory((work / rel).parent_path(), Config);
            // The marker is an empty file; its name alone carries the path to delete.
            FileSystemUtil::CreateFileIfMissing(work / (rel + std::string(InstallConfig::DeleteMarkerExtension)));
        }
        FileFinished(oldFile.string());
        AdvanceBoth();
    }

    // Must come before packing, since Compress takes the work folder as it stands and would
    // include the signatures.
    Status(PackingTitle, SignatureRemovalText);
    StepRange(0, 1);
    // Only what CreateDelta wrote: a shipped file may end in the signature suffix too.
    for (const fs::path& signature : signatureFiles_) FileSystemUtil::TryDeleteFile(signature);
    signatureFiles_.clear();
    AdvanceBoth();

    Status(ArchiveTitle, "Packing " + patch.BaseName());
    StepRange(0, 1);
    // Has to be complete before AppendPatchListLine runs, because that line contains the hash of
    // the finished archive.
    ArchiveTool::Compress(work, Config.PatchOutputFolder / patch.ArchiveName(), kind);
    AdvanceBoth();

    Status(PackingTitle, WorkRemovalText);
    StepRange(0, 1);
    FileSystemUtil::DeleteDirectory(Config.PatchWorkFolder);
    AdvanceBoth();

    // The last two steps, the patch-list line and the manifest, share one range of two.
    StepRange(0, 2);
    AppendPatchListLine(patch, fromV, toV, kind);
    AdvanceBoth();

    Status(ManifestTitle, ManifestText);
    WritePatchManifest(patch);
    AdvanceBoth();

    Status(PatchDoneTitle, "");
    OperationFinished("Patch " + fromV.ToString() + std::string(PatchInfo::VersionJoiner) + toV.ToString() + " is built");
}

// Works in two stages: a signature is taken from the old file, then the delta is computed from
// that signature and the new file. BuildPatch removes the signatures before packing; a caller
// using this method alone must delete the signature file itself, since the next build only forgets
// its path.
void PatchBuilder::CreateDelta(const fs::path& oldFile, const fs::path& newFile, const fs::path& deltaFile,
                               const std::string& newHash) {
    try {
        const fs::path signatureFile = deltaFile.string() + std::string(SignatureSuffix);
        signatureFiles_.push_back(signatureFile);
        DeltaFiles::WriteSignature(oldFile, signatureFile);
        const std::vector<std::uint8_t> knownHash = HashUtil::DigestOfBase64(newHash);
        // Without a hash from the caller a null pointer is passed, and the decoded value above
        // goes unused.
        DeltaFiles::WriteDelta(signatureFile, newFile, deltaFile, newHash.empty() ? nullptr : &knownHash);
    } catch (const std::exception& e) {
        Error(std::string(ErrorTitle), "Delta failed: " + oldFile.string() + " -> " + newFile.string(), &e);
        throw;
    }
}

// Rewrites the list rather than appending to it. The new line takes the place of the first match
// and further matches are dropped: a list A, P, B, P becomes A, P', B. Other lines keep their
// order.
void PatchBuilder::AppendPatchListLine(const PatchInfo& patch, const VersionNumber& from, const VersionNumber& to,
                                       PatchArchiveKind kind) {
    const fs::path archive = Config.PatchOutputFolder / patch.ArchiveName();
    // The line holds the archive's SHA-1, so packing has to come first; a missing archive leaves
    // the list untouched.
    if (!fs::is_regular_file(archive)) throw FileNotFoundError("Patch archive not found: " + archive.string());
    Status(PatchListTitle, PatchListText);
    const char sep = Config.FieldSeparator;
    const std::string line = from.ToString() + sep + to.ToString() + sep + HashUtil::Sha1FileBase64(archive) + sep +
                             std::string(PatchArchiveKindName(kind));

    const fs::path listPath = PatchListPath();
    std::string text;
    bool replaced = false;
    if (fs::exists(listPath)) {
        for (const std::string& existing : Lines(FileSystemUtil::ReadAllText(listPath))) {
            if (!IsLineFor(existing, sep, from, to)) {
                text += existing + std::string(LineEnd);
            } else if (!replaced) {
                text += line + std::string(LineEnd);
                replaced = true;
            }
        }
    }
    // Reached with nothing replaced when the pair is new or there is no list yet; the line then
    // goes at the end.
    if (!replaced) text += line + std::string(LineEnd);
    PublishFiles::WriteReplacing(listPath, text);
}

// Uses the Manifest entries of the latest build, so it must run before another build clears them.
// A patch without deltas still gets its file, which ListBuiltPatches needs to find it.
void PatchBuilder::WritePatchManifest(const PatchInfo& patch) {
    std::string text;
    for (const auto& [path, hash] : Manifest) {
        std::string rel = path;
        // Makes forward slashes the only path separator in the manifest, so "a\b" is written as
        // "a/b".
        std::replace(rel.begin(), rel.end(), '\\', '/');
        text += rel + Config.FieldSeparator + hash + std::string(LineEnd);
    }
    // The text is encrypted as a whole, not line by line, so a reader must decrypt it before
    // splitting it.
    PublishFiles::WriteReplacing(Config.PatchOutputFolder / patch.ManifestName(),
                                 StringCipher::Encrypt(text, Config.PassPhrase));
}

// Finds patches by their manifests, not by archives or patch-list lines, so a build that stopped
// before its manifest was written is not added.
std::vector<std::string> PatchBuilder::ListBuiltPatches() {
    const std::string suffix(PatchInfo::ManifestSuffix);
    std::vector<std::string> names;
    for (const std::string& rel : PublishFiles::ListRelativeFiles(Config.PatchOutputFolder)) {
        if (!rel.ends_with(suffix)) continue;
        std::string name = fs::path(rel).filename().string();
        // Removes every occurrence of the suffix, not just the last, and searches again after each
        // removal because joining the two sides can form a new one.
        for (size_t at; (at = name.find(suffix)) != std::string::npos;) name.erase(at, suffix.size());
        names.push_back(std::move(name));
    }
    BuiltPatches = names;
    return names;
}

// Both fragments begin with a slash, so they match a folder below the edition folder, such as
// "E/Logs/x.txt", but not a path that starts with "Logs/". The comparison is case-sensitive.
bool PatchBuilder::IsExcludedPath(std::string_view relativePath) const {
    return relativePath.find(ExcludedFragment1) != std::string_view::npos ||
           relativePath.find(ExcludedFragment2) != std::string_view::npos;
}

}  // namespace launchercore
