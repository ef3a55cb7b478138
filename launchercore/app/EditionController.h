#pragma once
// Looks after one edition: holds its settings, builds its install configuration, owns the
// EditionModel that the main window shows, decides the edition's state when it starts, and
// installs (from the zip package), updates (on an update worker), launches and uninstalls the
// edition and writes its desktop shortcut. Install, update, launch, uninstall and the shortcut
// all use one edition folder, below the root folder. A scene component; every operation runs on
// the main thread. Notices of the patch engine reach the models only through jobs posted to the
// main thread, so the models are written on the main thread alone. A failed operation leaves the
// edition in a state that offers what makes sense next, with a plain message on the card
// (EditionModel::FailureKey) and the technical detail in the logs.
//
// Usage by the main window: subscribe to Model.Changed, render Model.State(), and while the
// state is Installing or Updating copy Model.PackageProgress or Model.UpdateProgress into the
// progress bars once per frame; the buttons call Install, StartUpdate, LaunchEdition, Uninstall.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "launchercore/app/EditionModel.h"
#include "launchercore/app/FailureCause.h"
#include "launchercore/app/TransferRate.h"
#include "launchercore/foundation/InstallConfig.h"

namespace launchercore {

class ActionWorkerThread;
class InstallerFacade;
class PatchFacade;
class ZipExtractJob;

class EditionController : public engine::Component {
public:
    // How long quitting and uninstalling wait for a cancelled extraction to end.
    static constexpr std::chrono::milliseconds CancelWait{10000};
    // How often a card that waits for another launcher's patch run asks whether it has ended.
    static constexpr std::chrono::milliseconds OtherRunPoll{250};

    EditionController();
    ~EditionController() override;

    // Settings, set per edition in the scene before Start.
    bool ApplyPatches = true;
    std::string PatchListUrl;
    std::string PatchBaseUrl;
    std::string ExecutableName{InstallConfig::ExecutableFileName};
    bool QuitAfterLaunch = true;
    std::string PackageBaseUrl;
    std::string ShortcutName{InstallConfig::DefaultShortcutName};
    // false: the root folder is the parent of the player's data folder, taken afresh before each
    // operation; true: never re-derived.
    bool FixedRootFolder = false;
    std::string ProgramFolderName;
    int16_t DownloadRetries = 0;
    std::string EditionName;

    // The edition's observable state; never replaced.
    EditionModel Model;

    // Built at Start; null before. Main thread.
    InstallConfig* Config() const { return config_.get(); }
    PatchFacade* Patcher() const { return patcher_.get(); }
    InstallerFacade* Installer() const { return installer_.get(); }
    // The package extraction started last, and the update worker (of a patch run or an update
    // check) started last, while the threading host keeps it.
    const std::shared_ptr<ZipExtractJob>& ExtractJob() const { return extractJob_; }
    std::shared_ptr<ActionWorkerThread> UpdateWorker() const { return updateWorker_.lock(); }

    // Copies the settings into the configuration and derives the edition's paths; with
    // refreshRoot the root is first taken from the player's data folder.
    void ApplySettings(bool refreshRoot);
    // Not installed when the installed-version file is missing (with the failure of an
    // incomplete uninstall while files of the edition are left). Otherwise first undoes what an
    // update that was cut short (a crash, a kill) left, so the edition is one released version;
    // while another launcher's patch run holds the root with originals of the edition's files
    // saved, the edition is Waiting, and an update worker decides again once that run has ended.
    // Then not installed (with a failure, so that the card offers a new install and Uninstall)
    // when the file holds no version. An edition an interrupted update left mixed, as it cannot
    // be restored, is told so: Update available with the failure, and no shortcut to start it.
    // Otherwise writes the desktop shortcut, shows the edition as being checked (Initial) and
    // asks the patch list on an update worker whether an update is available; the answer sets
    // the state in a later frame. Raises Changed.
    void DetermineState();
    bool NeedsInstall();
    // Whether the edition folder holds anything but its install log: without the installed-
    // version file, what an uninstall could not delete.
    bool HasLeftovers() const;
    // The installed version as text, or nothing when the installed-version file is missing or
    // holds no version.
    std::optional<std::string> InstalledVersion();

    // Downloads the package and extracts it, with progress in Model.PackageProgress, then decides
    // the state as at start. A failure leaves the edition not installed. Does nothing while an
    // install, an update or an update check runs.
    void Install();
    void BeginInstall();
    // Shows the edition as updating at once and starts the patch run on an update worker; does
    // nothing while an update worker runs. A failed run leaves the edition with its update
    // available, with the failure's cause.
    void StartUpdate();
    // Decides the state again as at start, asking the patch list whether an update is available
    // (after a check that failed: Ready with EditionTexts::UpdateCheckFailed). Does nothing while
    // an install, an update or a check runs.
    void StartUpdateCheck();
    // The patch run on the calling thread.
    void RunPatch();
    // Starts the edition executable in its folder, then quits the launcher (when QuitAfterLaunch).
    // A start that fails is told on the card and the launcher stays open. A second call in the
    // same frame, or once the quit is requested, does nothing.
    void LaunchEdition();
    // Deletes the edition folder, its installed-version file first, and its desktop shortcuts; an
    // install under way is stopped first. The state then follows what is on disk: NotInstalled
    // once the installed-version file is gone; otherwise nothing was deleted and the state stays.
    // A folder that cannot be deleted whole (whatever can be deleted is), or a shortcut that
    // cannot be removed, is logged and told on the card (Model.FailureKey), which then offers
    // Uninstall again, and stops nothing else. Refused (InvalidOperationError), before anything
    // is touched, while an update runs or when the edition folder is not strictly below the root.
    void Uninstall();
    // Writes the desktop shortcut unless something is at its place (but a shortcut that starts
    // the edition from where its folder was before it moved, which is written afresh); this
    // edition's copy on the user's own desktop, and one under the name earlier versions gave it,
    // are removed.
    void CreateDesktopShortcut();
    void QuitApplication();

    // An update worker runs (a patch run, an update check, or the wait for another launcher's
    // patch run): it reads the configuration until the last job it posts has run.
    bool UpdateRunning() const { return workerBusy_; }
    bool InstallRunning() const;
    // The package file in the temporary-cache folder, the package address.
    std::filesystem::path PackageFile() const;
    std::string PackageUrl() const;
    // The shortcut's file name: the edition folder's name, which no other edition has. The
    // shortcut shows the executable's name.
    std::filesystem::path ShortcutFileName() const;
    // Whether the file is a shortcut of this edition: a desktop entry that starts a program in
    // the edition folder, or in a folder of the edition folder's name that is gone (where the
    // edition lay before the install folder moved). Anything else at a shortcut's place (another
    // edition's, another installation's, the person's own, a folder) is never removed.
    bool IsOwnShortcut(const std::filesystem::path& file) const;
    // The text of the update's second bar during a download; without a rate (none measured yet)
    // it ends with the sizes; while the download is stalled, with the waiting text in the rate's
    // place.
    static LocalizableText DownloadText(int32_t percent, int64_t received, int64_t total, std::optional<int32_t> bytesPerSecond,
                                        bool stalled = false);
    // How a download's line ends while its server sends nothing: BeforeRate, the waiting text.
    static LocalizableText WaitingText();

protected:
    void Start() override;
    // Keeps the line of a stalled update download current.
    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    std::shared_ptr<EditionController> SharedSelf();
    void RefreshRoot();
    std::filesystem::path EditionFolder() const;
    // HasUpdate on the update worker; nothing when the check failed (reported as a failed update).
    std::optional<bool> CheckForUpdate();
    void BeginUpdateCheck();
    // Shows the edition as Waiting and decides its state again once no other run changes it.
    void WaitForOtherRun();
    // What a worker's work leaves for the main thread to do once the worker has ended.
    using WorkerEnd = std::function<void(EditionController&)>;
    // Runs the work on a new update worker; UpdateRunning holds until its last posted job, which
    // runs the work's end, has run.
    void StartWorker(std::function<WorkerEnd(EditionController&)> work);
    // Writes the detail to the player log and the install log, then sets the state with the
    // failure the card tells.
    void Fail(EditionState state, std::string_view failureKey, const std::string& detail);
    void FailInstall(std::string_view failureKey, const std::string& detail);
    // What writes the edition: the install (its package goes to the temporary-cache folder) or
    // an update (the patch engine writes its working folders in the root).
    enum class Writer { Install, Update };
    // Throws the IoError kind of what stops the writer from writing the edition or its own folders.
    void RequireWritableFolders(Writer writer) const;
    void MakeExecutableRunnable() const;
    // The shortcut written where it is missing; a failure is logged (a desktop that cannot take
    // it must not keep the card undecided).
    void WriteShortcut();
    // Removes this edition's shortcuts from both desktops, under its name and the one earlier
    // versions gave it (after the executable), but with `keepCommon` the one CreateDesktopShortcut
    // writes while it starts the edition where it is; false when one could not be removed
    // (logged), which stops none of the others.
    bool RemoveShortcuts(bool keepCommon = false);
    // Whether a shortcut's program lies in the edition folder, or in a gone folder of its name.
    bool StartsInEditionFolder(const std::filesystem::path& program) const;
    bool StartsInFormerFolder(const std::filesystem::path& program) const;
    // After an update failed: the failure the card tells, the cause's unless the run left the
    // edition mixed, when its shortcut is removed.
    std::string_view UnlessMixed(std::string_view failureKey);
    // Deletes the installed-version file in the edition folder (not through a link at the
    // folder's place); a missing file counts as deleted.
    void DeleteVersionFile(const std::filesystem::path& folder) const;
    // Removes what an extraction cut short by a crash left beside the edition folder.
    void RemoveUnfinishedInstall() const;
    void StopInstall();
    static engine::Coroutine DownloadPackageRoutine(std::shared_ptr<EditionController> self);

    // Update handlers (any thread) and their main-thread side.
    template <class Facade>
    void HookHandlers(Facade& facade);
    template <class Change>
    void Post(Change change);
    WorkerEnd RunUpdateJob(bool applyPatches);
    void MarkUpdating();
    struct DownloadFigures {
        int32_t Percent;
        int64_t Received;
        int64_t Total;
    };
    // Writes the download's line, with the current rate or the wait, into the update's detail.
    void ShowDownload(DownloadFigures figures);
    void ReportFailure(const LocalizableText& title, const LocalizableText& text, const std::string& message);
    void Log(const std::string& message) const;

    std::unique_ptr<InstallConfig> config_;
    std::unique_ptr<PatchFacade> patcher_;
    std::unique_ptr<InstallerFacade> installer_;
    std::shared_ptr<ZipExtractJob> extractJob_;
    std::weak_ptr<ActionWorkerThread> updateWorker_;
    engine::CoroutineHandle installRoutine_;
    std::optional<uint64_t> launchFrame_;
    bool workerBusy_ = false;
    // The cause of the first error notice raised on the update worker in its current work;
    // written and read on the worker only.
    std::optional<FailureCause> workerFailure_;
    TransferRate transferRate_;
    // The update download shown last and the line written for it; main thread.
    std::optional<DownloadFigures> shownDownload_;
    LocalizableText downloadLine_;
};

}  // namespace launchercore
