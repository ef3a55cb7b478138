#pragma once
// The publisher's tool for one edition. It keeps a version store (one complete copy of every
// published version), publishes the staging folder into it, and builds patch packages from one
// stored version to another: an archive of deltas, plain copies and delete markers, an encrypted
// manifest of the delta targets' hashes, and a line of the patch list. What it writes is exactly
// what the launcher's patch engine reads.
//
// Runs on the calling thread and reports through its callbacks, which start as no-ops.
// Version store (inside InstallConfig::VersionStoreFolder):
//   <v>/<edition folder>/...            the files of version v, its installed-version file included
//   VersionListFileName                 one version per line, in publishing order
//   VersionManifestPrefix<v>VersionManifestSuffix
//                                       "<path below <v>>" '>' "<SHA-1 text>" per file of v
// Patch output (inside InstallConfig::PatchOutputFolder): the patch list, and per patch the
// archive and the encrypted manifest named by PatchInfo.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/foundation/VersionNumber.h"
#include "launchercore/installation/UpdateCallbacks.h"

namespace launchercore {

struct PatchInfo;

class PatchBuilder {
public:
    using Text = UpdateCallbacks::Text;

    // Fixed names of the store and the output.
    static constexpr std::string_view VersionListFileName = "versions.txt";
    static constexpr std::string_view VersionManifestPrefix = "manifest_";
    static constexpr std::string_view VersionManifestSuffix = ".txt";
    static constexpr std::string_view PatchListFileName = "patchlist.txt";
    static constexpr std::string_view SignatureSuffix = ".sig";
    // Files whose path below the version folder contains one of these never enter a patch:
    // they belong to one installation (its logs and user data), not to a version.
    static constexpr std::string_view ExcludedFragment1 = "/Logs/";
    static constexpr std::string_view ExcludedFragment2 = "/UserData/";
    static constexpr std::string_view NoVersionText = "0.0";

    // Fixed texts of the reports.
    static constexpr std::string_view ErrorTitle = "Patch builder error";
    static constexpr std::string_view FaultTitle = "Patch builder fault";

    // With createFolders, makes the publisher folders that are missing; then creates an empty
    // patch list when there is none. A failure there is logged to the install log (and sent to
    // Fault, which is still the no-op) and construction completes.
    PatchBuilder(InstallConfig& config, bool createFolders);

    // Copies the staging folder into the store as version `versionText`, writes its
    // installed-version file, appends to the version list, writes its manifest and empties the
    // staging folder. An existing version, an empty staging folder or a text that is not a
    // version are refused. Nothing is undone on a failure.
    void PublishVersion(const std::string& versionText);
    // The store's version folders, ascending; a folder that is not a version fails.
    const std::vector<std::string>& LoadVersions();
    std::vector<std::string> GetVersions();
    // The highest stored version, or NoVersionText for an empty store.
    std::string GetLatestVersion();
    // Full paths of every file below the staging folder.
    const std::vector<std::string>& ListStagingFiles();
    void WriteVersionFile(const VersionNumber& version);
    // Hashes every file of the stored version, except those whose SHA-1 text `knownHashes` holds
    // (by the manifest's relative path).
    void WriteVersionManifest(const VersionNumber& version, const std::map<std::string, std::string>& knownHashes = {});
    // The hashes a version's manifest records, by relative path below the version folder; empty
    // when the version has no manifest.
    std::map<std::string, std::string> ReadVersionManifest(const VersionNumber& version) const;

    // Builds the patch package from stored version `from` to stored version `to`. Equal texts
    // are refused, and so is a file of `to` whose name ends in the delta or delete-marker
    // extension, since the patch engine would take it for one of those entries.
    void BuildPatch(const std::string& from, const std::string& to, PatchArchiveKind kind);
    // Writes the delta of newFile against oldFile; the signature file it needs goes beside the
    // delta (delta path + SignatureSuffix) and is remembered for removal before packing.
    // newHash is the new file's SHA-1 text when the caller has it, so the file is not hashed again.
    void CreateDelta(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
                     const std::filesystem::path& deltaFile, const std::string& newHash = {});
    // Writes "from>to>archive SHA-1>kind name" to the patch list, in place of any line for the
    // same two versions, so a rebuilt patch never leaves a stale line behind.
    void AppendPatchListLine(const PatchInfo& patch, const VersionNumber& from, const VersionNumber& to,
                             PatchArchiveKind kind);
    void WritePatchManifest(const PatchInfo& patch);
    // The base names of the patch manifests in the output folder.
    std::vector<std::string> ListBuiltPatches();
    bool IsExcludedPath(std::string_view relativePath) const;

    InstallConfig& Config;
    std::vector<std::string> StagingFiles;
    std::vector<std::string> Versions;
    std::vector<std::string> BuiltPatches;
    // Relative path -> SHA-1 text of the new file, for every delta of the patch being built,
    // in insertion order.
    std::vector<std::pair<std::string, std::string>> Manifest;

    // The update engines' notifications, less the two download ones; each starts as a no-op.
    UpdateNotification<Text> FileFinished;       // full path of the file in the store
    UpdateNotification<Text> FileStarted;        // the same
    UpdateNotification<Text, Text> Status;       // title, text
    // The error is absent (null) for failures the builder detects itself.
    UpdateNotification<Text, Text, const std::exception*> Error;
    UpdateNotification<Text, Text, const std::exception&> Fault;  // construction failures only
    UpdateNotification<Text> OperationStarted;
    UpdateNotification<Text> OperationFinished;
    UpdateNotification<int32_t, int32_t> OverallRange;  // 0, total
    UpdateNotification<int32_t, int32_t> StepRange;     // 0, total
    UpdateNotification<> OverallAdvance;
    UpdateNotification<> StepAdvance;

private:
    void AdvanceBoth();
    // Reports a failure the builder detected itself and throws it.
    [[noreturn]] void Refuse(const std::string& text);
    std::filesystem::path VersionFolder(const VersionNumber& version) const;
    std::filesystem::path VersionManifestPath(const VersionNumber& version) const;
    std::filesystem::path PatchListPath() const;

    bool versionsLoaded_ = false;
    // Signature files written by CreateDelta during the current build.
    std::vector<std::filesystem::path> signatureFiles_;
};

}  // namespace launchercore
