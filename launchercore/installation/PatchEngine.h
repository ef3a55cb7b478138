#pragma once
// Keeps one installed edition up to date: reads the installed version, fetches the patch list,
// applies the patch that starts at that version and leads furthest, and repeats until no patch
// starts at the installed version. A patch is downloaded (with retries), its archive checked
// against the list's SHA-1, extracted, and applied file by file (delta, delete marker or whole
// file) with every replaced or removed original saved first, so a failure rolls the patch back.
// Reports only through its UpdateCallbacks; one operation at a time.
//
// Safety of the installation:
// - runs on one root folder are serialized, across engines and launcher processes;
// - every file is replaced by rename from a flushed temporary file, and the installed-version
//   file is written last, so an interrupted patch reads as the old version;
// - a backup that an interrupted run left behind is restored before anything else;
// - paths from a patch stay inside the edition folder; a patch that would write elsewhere is
//   refused before any file is touched.
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/VersionNumber.h"
#include "launchercore/installation/PatchInfo.h"
#include "launchercore/installation/UpdateCallbacks.h"

namespace launchercore {

class BackgroundDeletion;
class PatchBackup;

// A patch package that cannot be used (extraction, manifest, a path that leaves the edition
// folder). It leaves PatchEngine::Run; nothing of the installation was touched.
class PatchPackageError : public Error {
public:
    using Error::Error;
};

class PatchEngine {
public:
    // File-name extensions of the entries of a patch archive: those the publisher writes.
    static constexpr std::string_view DeltaSuffix = InstallConfig::DeltaExtension;
    static constexpr std::string_view DeleteMarkerSuffix = InstallConfig::DeleteMarkerExtension;
    // An installed file in use is moved aside under its name plus this suffix; the clean-up
    // deletes exactly the files moved aside (MovedAsideList).
    static constexpr std::string_view LockedFileSuffix = ".inuse-old";
    // A patch entry whose path contains this text is traced in the install log.
    static constexpr std::string_view TraceMarker = "__patchtrace__";

    explicit PatchEngine(InstallConfig& config);
    PatchEngine(const PatchEngine&) = delete;
    PatchEngine& operator=(const PatchEngine&) = delete;
    // Waits for the clean-up still deleting in the background (FinishCleanup).
    ~PatchEngine();

    // The whole patch run; ends at its first error report. Failures of a package (extraction,
    // manifest) and of folder deletion leave it as exceptions of the Error hierarchy.
    void Run();
    // Blocking: reads the installed version and fetches the patch list.
    bool HasUpdate();
    // The decrypted installed-version text, or nothing (missing file; an unreadable one is also
    // reported through Error).
    std::optional<std::string> ReadInstalledVersion();
    // Replaces PatchList from the server; false when the download failed or the list was empty.
    bool FetchPatchList();
    // What a start finds of the edition once RecoverInterrupted has run.
    enum class Recovery {
        Whole,            // one released version
        Mixed,            // originals of its files could not all be put back
        ChangedElsewhere  // another run holds the root and has originals of its files saved:
                          // it is changing them now (repairing them, or applying a patch)
    };
    // For a start, before the installation is read: undoes what a run that was cut short (a
    // crash, a kill) left, as the start of a run does, so the installation is one released
    // version again; nothing when no run was cut short or another run holds the root now (what
    // is there is its own). Mixed, after an error report, when originals of this edition's
    // files could not all be put back: they stay saved for the next run.
    Recovery RecoverInterrupted();
    // Whether another run holds the root while originals of this edition's files are saved.
    bool ChangedElsewhere() const;
    // Whether the backup still holds originals of this edition's files that a run could not put
    // back: the edition is then a mix of two versions until a run restores them.
    bool HasUnrestoredOriginals() const;
    // Removes the download folder, the backup folder (unless it holds originals that were not
    // put back) and the moved-aside files the engine recorded; it never searches the root. The
    // two folders are renamed into the trash (PatchBackup::DiscardFolder), which a thread of the
    // engine deletes in the background, with whatever an interrupted run left there.
    void Cleanup();
    // Waits until the background deletion of the trash has ended.
    void FinishCleanup();
    // Only the leftovers beside installed files: the recorded moved-aside files, and the
    // temporary files of an interrupted run beside the files its package names and beside the
    // moved-aside list.
    void DeleteLeftovers();

    // Applying one patch: true when applied completely, false after an error report.
    bool ApplyPatch(const PatchInfo& patch);
    bool DownloadPatch(const PatchInfo& patch);
    std::string CheckArchiveHash(const PatchInfo& patch);
    void LoadManifest(const PatchInfo& patch);
    bool ApplyFiles(const std::vector<std::filesystem::path>& files, const PatchInfo& patch);
    bool ApplyFile(const std::filesystem::path& target, const std::filesystem::path& extracted);
    std::string ApplyDelta(const std::filesystem::path& installed, const std::filesystem::path& deltaFile);
    // Puts every saved original back; never throws. False when an original could not be put
    // back: it is reported and the backup folder is kept for the next run.
    bool Rollback() noexcept;

    UpdateCallbacks Callbacks;
    std::vector<PatchInfo> PatchList;
    // Manifest of the patch being applied: path relative to the edition folder ('/') to the
    // SHA-1 hash text of the new file.
    std::map<std::string, std::string> Manifest;
    bool RestartFlag = false;

private:
    // The texts of the notices keep their keys: a screen shows them in the language of the moment.
    static LocalizableText Text(std::string_view key);
    static LocalizableText Format(std::string_view key, std::string_view argument);
    void Log(const std::string& message) const;
    void Status(std::string_view titleKey, const LocalizableText& text);
    void ReportError(std::string_view titleKey, const LocalizableText& text, const std::exception& error);
    bool TransportAllowed(const std::string& url) const;

    std::optional<std::string> ReadVersionFile(bool& reported);
    // Under the run lock: restores a backup a cut-short run left, then removes its leftovers.
    bool RecoverInterruptedPatch();
    std::filesystem::path EditionFolder() const;
    std::optional<VersionNumber> FindCycle(VersionNumber current) const;
    std::vector<PatchInfo> Candidates(const VersionNumber& current) const;
    std::filesystem::path ExtractionFolder(const PatchInfo& patch) const;
    std::vector<std::filesystem::path> ListExtracted(const std::filesystem::path& folder) const;
    std::filesystem::path TargetOf(const std::filesystem::path& extracted, const std::filesystem::path& folder) const;
    // TargetOf without the entry's delta or delete-marker suffix: the installed file it changes.
    std::filesystem::path InstalledOf(const std::filesystem::path& extracted, const std::filesystem::path& folder) const;
    void DeleteInterruptedTemps();
    // Moves a folder the engine no longer needs into the trash; deletes it at once where it
    // cannot be moved there.
    void Throwaway(const std::filesystem::path& folder);
    // Cleanup after a failed or refused patch, before its failure is reported: nothing the run
    // downloaded or extracted stays behind. Its own failure is only logged.
    void CleanupAfterFailure() noexcept;
    std::string ManifestKeyOf(const std::filesystem::path& extracted) const;
    std::string RelativeToRoot(const std::filesystem::path& path) const;
    // Saves the original of every file the patch replaces or removes before the first one is
    // touched; false after a reported failure.
    bool SaveOriginals(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder);
    bool FailFile(const LocalizableText& statusText, const LocalizableText& errorText, const std::exception& error);
    // Reports that no attempt is left to download the patch; a transfer failure of the last
    // attempt is reported as a DownloadError with its status, a wrong archive as a
    // PatchPackageError, a disk that filled as a DiskFullError.
    void ReportDownloadFailure();

    // The backup tree at the configuration's current folders.
    PatchBackup Backup() const;

    InstallConfig& config_;
    bool errorReported_ = false;
    std::filesystem::path extractionFolder_;  // of the patch being applied
    std::exception_ptr downloadFailure_;      // why the last attempt to fetch the patch failed
    std::unique_ptr<BackgroundDeletion> deletion_;
};

}  // namespace launchercore
