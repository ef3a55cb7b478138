/*
 * Takes one edition from start-up through launch to removal, with the files on disk deciding which
 * state the card shows. Start fills the configuration, builds the patcher and installer from it
 * and ends in DetermineState, which checks for an installation, recovers an interrupted update,
 * reads the version and then begins the update check. If another run is changing the installation,
 * a worker waits for it and DetermineState starts over. Launching and uninstalling are refused
 * while an update runs.
 */
#include "launchercore/app/EditionController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Time.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/ZipExtractJob.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/NativeProcess.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/foundation/VersionNumber.h"
#include "launchercore/installation/InstallerFacade.h"
#include "launchercore/installation/PatchFacade.h"
#include "launchercore/jobs/ActionWorkerThread.h"
#include "platform/DesktopLink.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

namespace launchercore {

namespace fs = std::filesystem;
namespace Application = engine::Application;

namespace {

// equivalent finds no match when a folder is missing; the normalized text then still matches
// /a/./b with /a/b.
bool SameFolder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) || a.lexically_normal() == b.lexically_normal();
}

// Looks at the entry itself, so a link with a missing target exists too; Uninstall then fails on
// it instead of finding nothing to delete.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

// Destroying the unique_ptr members needs complete facade types, which the includes above provide.
EditionController::EditionController() = default;
EditionController::~EditionController() = default;

std::shared_ptr<EditionController> EditionController::SharedSelf() {
    return std::static_pointer_cast<EditionController>(shared_from_this());
}

void EditionController::Start() {
    config_ = std::make_unique<InstallConfig>(EditionName);
    // Has to precede ApplySettings, which copies both addresses: "a/b" becomes "a/b/", and one
    // already ending in a slash stays.
    if (!PatchBaseUrl.ends_with('/')) PatchBaseUrl += '/';
    if (!PackageBaseUrl.ends_with('/')) PackageBaseUrl += '/';
    ApplySettings(true);
    patcher_ = std::make_unique<PatchFacade>(*config_);
    HookHandlers(*patcher_);
    installer_ = std::make_unique<InstallerFacade>(*config_);
    HookHandlers(*installer_);
    engine::Debug::Log("Edition executable: " + config_->ExecutablePath.string());
    // Goes before DetermineState, which judges by the files it finds.
    RemoveUnfinishedInstall();
    DetermineState();
}

void EditionController::ApplySettings(bool refreshRoot) {
    InstallConfig& config = *config_;
    if (refreshRoot) {
        // A data path of /opt/app/data gives the root /opt/app. RebuildPaths runs before the
        // assignments below, so their values are the ones that stay.
        config.RootFolder = fs::absolute(Application::DataPath()).lexically_normal().parent_path();
        config.RebuildPaths();
    }
    config.PatchListUrl = PatchListUrl;
    config.PatchBaseUrl = PatchBaseUrl;
    config.InstallBaseUrl = PackageBaseUrl;
    config.DownloadRetries = DownloadRetries;
    const fs::path editionFolder = config.RootFolder / config.EditionFolderName;
    config.ExecutablePath = editionFolder / ExecutableName;
    config.ShortcutName = ShortcutName;
    config.InstallNextToLauncher = FixedRootFolder;
    config.ProgramFolderName = ProgramFolderName;
    config.ProgramFilesFolder = ProgramFolderName.empty() ? Application::ProgramFilesFolder()
                                                          : Application::ProgramFilesFolder() / ProgramFolderName;
    config.VersionFile = editionFolder / VersionFileName;
    config.EditionVersionFile = config.VersionFile;
    config.StripEditionPrefix = false;
    config.LogFile = editionFolder / InstallConfig::LogFolderName / InstallConfig::SecondLogFileName;
}

void EditionController::RefreshRoot() {
    // While a patch run reads the configuration on its worker, the paths stay as they are; the
    // run refreshes them on the main thread when it has ended.
    if (!FixedRootFolder && !UpdateRunning()) ApplySettings(true);
}

// The installed-version file alone decides: a folder full of other files without it still counts
// as not installed.
bool EditionController::NeedsInstall() {
    RefreshRoot();
    return !FileSystemUtil::FileExists(config_->EditionVersionFile);
}

std::optional<std::string> EditionController::InstalledVersion() {
    auto version = patcher_->InstalledVersion();
    std::optional<VersionNumber> parsed;
    // A missing version and a text that is no version both come back empty. A valid one is
    // returned as it was written, not rebuilt from the parsed number.
    if (version && !VersionNumber::TryParse(*version, parsed)) return std::nullopt;
    return version;
}

void EditionController::DetermineState() {
    if (NeedsInstall()) {
        // What an uninstall could not delete is still there to uninstall.
        Model.SetState(EditionState::NotInstalled, HasLeftovers() ? EditionTexts::UninstallIncomplete : std::string_view());
        return;
    }
    // Before anything reads the installation, so that it is one released version whatever the
    // card then offers.
    using Recovery = PatchEngine::Recovery;
    Recovery recovery = Recovery::Whole;
    try {
        recovery = patcher_->RecoverInterrupted();
    } catch (const std::exception& e) {
        engine::Debug::LogError("Recovering an interrupted update failed: " + std::string(e.what()));
        // A failed recovery means a mixed edition only while originals are still waiting to be
        // restored; otherwise start-up goes on as usual.
        recovery = patcher_->HasUnrestoredOriginals() ? Recovery::Mixed : Recovery::Whole;
    }
    // The other run may be replacing these files, so not even the version is read until it has
    // ended.
    if (recovery == Recovery::ChangedElsewhere) {
        WaitForOtherRun();
        return;
    }
    const bool whole = recovery == Recovery::Whole;
    // Comes before the mixed case, so an edition that is mixed and has no readable version is
    // shown as not installed.
    if (!InstalledVersion()) {
        Fail(EditionState::NotInstalled, EditionTexts::VersionUnreadable,
             "The installed-version file holds no version: " + config_->EditionVersionFile.string());
        return;
    }
    if (!whole) {
        // A mixed edition should not be started from the desktop; WriteShortcut puts the shortcut
        // back once a later pass finds the edition whole.
        RemoveShortcuts();
        Fail(EditionState::UpdateAvailable, EditionTexts::Interrupted,
             "An interrupted update left the edition mixed; the next update restores it: " + EditionFolder().string());
        return;
    }
    WriteShortcut();
    Model.SetState(EditionState::Initial);
    BeginUpdateCheck();
}

void EditionController::WaitForOtherRun() {
    Model.SetState(EditionState::Waiting);
    // An exit request during the pause returns a step that does nothing, so a controller being
    // shut down does not determine its state again.
    StartWorker([](EditionController& self) -> WorkerEnd {
        const auto worker = WorkerThread::Current();
        for (;;) {
            try {
                if (!self.patcher_->ChangedElsewhere()) break;
            } catch (const std::exception& e) {
                engine::Debug::LogError("Waiting for another launcher's update failed: " + std::string(e.what()));
                // A failed query ends the wait too, so the card cannot stay in Waiting because of
                // an error that keeps returning.
                break;
            }
            // The lock file tells no one when it is released: asked again after a while.
            if (worker && worker->ExitEvent().Wait(OtherRunPoll)) return [](EditionController&) {};
        }
        return [](EditionController& c) { c.DetermineState(); };
    });
}

// A shortcut that cannot be written is only logged, and DetermineState still goes on to the update
// check.
void EditionController::WriteShortcut() {
    try {
        CreateDesktopShortcut();
    } catch (const std::exception& e) {
        engine::Debug::LogError("Writing the desktop shortcut failed: " + std::string(e.what()));
    }
}

// Picks the text for a failed step, but with a side effect: while originals are unrestored it also
// removes the shortcuts and replaces the given key with Interrupted.
std::string_view EditionController::UnlessMixed(std::string_view failureKey) {
    if (!patcher_->HasUnrestoredOriginals()) return failureKey;
    RemoveShortcuts();
    return EditionTexts::Interrupted;
}

void EditionController::Fail(EditionState state, std::string_view failureKey, const std::string& detail) {
    engine::Debug::LogError(detail);
    Log(detail);
    Model.SetState(state, failureKey);
}

void EditionController::QuitApplication() { Application::Quit(); }

void EditionController::LaunchEdition() {
    const uint64_t frame = engine::Time::FrameCount();
    // A second call within the same frame is dropped, so one click reported twice starts one
    // process; a call in a later frame counts as a new request.
    if (Application::IsQuitRequested() || launchFrame_ == frame) return;
    if (UpdateRunning()) {
        engine::Debug::LogWarning("The edition is being updated; it is not started now.");
        return;
    }
    launchFrame_ = frame;
    // The edition starts from the folder it was installed into.
    RefreshRoot();
    const fs::path& executable = config_->ExecutablePath;
    try {
        NativeProcess::StartProcess(executable, executable.parent_path(), false);
    } catch (const std::exception& e) {
        // The state is kept, since a failed start changes nothing about what is installed.
        Fail(Model.State(), EditionTexts::LaunchFailed, "Starting the edition failed: " + std::string(e.what()));
        return;
    }
    if (QuitAfterLaunch) Application::Quit();
}

fs::path EditionController::EditionFolder() const {
    const std::string& name = config_->EditionFolderName;
    // Uninstall deletes this folder with all it holds, so the name must be a single path
    // component: "." would mean the root itself, ".." its parent, and "a/b" a folder further down.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
        throw InvalidOperationError("The edition folder name '" + name + "' does not name a folder below the root");
    }
    return WithoutTrailingSeparator(config_->RootFolder) / name;
}

void EditionController::Uninstall() {
    if (UpdateRunning()) throw InvalidOperationError("The edition is being updated; it cannot be uninstalled now");
    // Resolved before StopInstall, so an unusable folder name throws while a running install is
    // still untouched.
    const fs::path folder = EditionFolder();
    // Must come before the deletion, or a running install could write new files into the folder
    // being deleted.
    StopInstall();
    std::string_view failure;
    try {
        if (Exists(folder)) {
            // The installed-version file goes first: an edition that keeps it has lost nothing.
            DeleteVersionFile(folder);
            // Tree deletion removes links inside the folder and refuses a folder that is itself a
            // link; it deletes all it can.
            FileSystemUtil::DeleteTree(folder);
        }
    } catch (const std::exception& e) {
        // Only the player log: the install log lives in the folder being deleted.
        engine::Debug::LogError("Deleting the edition folder failed: " + std::string(e.what()));
        failure = EditionTexts::UninstallIncomplete;
    }
    // The card follows what is on disk: without its installed-version file the edition is gone,
    // and so is what would start it; with it, the edition is as it was (and an edition an
    // interrupted update left mixed is still told so).
    const bool gone = !FileSystemUtil::FileExists(config_->EditionVersionFile);
    // The shortcuts are touched only when the edition is gone, and a deletion failure noted above
    // takes precedence over a shortcut that stayed.
    if (gone && !RemoveShortcuts() && failure.empty()) failure = EditionTexts::ShortcutNotRemoved;
    if (!gone) failure = Model.FailureKey() == EditionTexts::Interrupted ? EditionTexts::Interrupted : EditionTexts::UninstallFailed;
    Model.SetState(gone ? EditionState::NotInstalled : Model.State(), failure);
}

void EditionController::DeleteVersionFile(const fs::path& folder) const {
    // Through the folder itself, never through a link at its place.
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.Get() < 0) ThrowIoError("Cannot open the edition folder", folder.string(), errno);
    const fs::path name = config_->EditionVersionFile.filename();
    // A version file already missing (ENOENT) is no failure. Any other error throws before
    // DeleteTree runs, so the edition keeps its files.
    if (::unlinkat(dir.Get(), name.c_str(), 0) != 0 && errno != ENOENT)
        ThrowIoError("Cannot delete the installed-version file", (folder / name).string(), errno);
}

bool EditionController::HasLeftovers() const {
    fs::path folder;
    try {
        folder = EditionFolder();
    } catch (const InvalidOperationError&) {
        return false;
    }
    std::error_code error;
    // A missing or unreadable folder sets the error and counts as no leftovers. The log folder
    // alone does not count either, but one other entry is enough.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->path().filename() != InstallConfig::LogFolderName) return true;
    }
    return false;
}

fs::path EditionController::ShortcutFileName() const {
    return config_->EditionFolderName + std::string(EditionTexts::ShortcutExtension);
}

bool EditionController::StartsInEditionFolder(const fs::path& program) const {
    // Compared as text, without resolving links. For the folder /opt/app/Ed, /opt/app/Ed/run gives
    // "run" and lies inside, /opt/app/x/run gives "../x/run" and lies outside, and the folder
    // itself gives ".". A relative program path gives an empty result and is refused.
    const fs::path inside = program.lexically_normal().lexically_relative(EditionFolder().lexically_normal());
    return !inside.empty() && *inside.begin() != ".." && *inside.begin() != ".";
}

bool EditionController::StartsInFormerFolder(const fs::path& program) const {
    const fs::path folder = program.lexically_normal().parent_path();
    // Goes by the folder's name and its absence: a program in a folder of the same name that still
    // exists elsewhere may belong to another installation, so its shortcut is not claimed.
    return folder.filename() == config_->EditionFolderName && !Exists(folder);
}

bool EditionController::IsOwnShortcut(const fs::path& file) const {
    const auto program = platform::DesktopLink::ReadProgram(file);
    return program && (StartsInEditionFolder(*program) || StartsInFormerFolder(*program));
}

bool EditionController::RemoveShortcuts(bool keepCommon) {
    const fs::path common = Application::CommonDesktopFolder();
    std::vector<fs::path> folders{common};
    // Where both desktops are one folder, the "user copy" is the shortcut itself.
    if (!SameFolder(Application::DesktopFolder(), common)) folders.push_back(Application::DesktopFolder());
    // A shortcut may be named after the edition folder or after the executable, so both names are
    // looked for on each desktop.
    const fs::path earlier = config_->ExecutablePath.stem().string() + std::string(EditionTexts::ShortcutExtension);
    bool removed = true;
    for (const fs::path& folder : folders) {
        for (const fs::path& name : {ShortcutFileName(), earlier}) {
            const fs::path file = folder / name;
            const auto program = platform::DesktopLink::ReadProgram(file);
            // A file that is absent or names no program is left alone and does not count as a
            // failure.
            if (!program) continue;
            // DeleteFile stands last in the condition below, so it runs only for a shortcut that
            // belongs to the edition and is not the common one to keep.
            const bool current = StartsInEditionFolder(*program);
            // One that starts the edition where it lay before its folder moved is rewritten.
            if ((!current && !StartsInFormerFolder(*program)) || (keepCommon && current && file == common / ShortcutFileName()) ||
                FileSystemUtil::DeleteFile(file)) {
                continue;
            }
            engine::Debug::LogError("Cannot delete the desktop shortcut " + file.string());
            // The loop goes on, so one shortcut that cannot be deleted does not keep the others in
            // place.
            removed = false;
        }
    }
    return removed;
}

void EditionController::CreateDesktopShortcut() {
    // Passing true spares a common shortcut that already starts this edition; the exclusive open
    // below then meets EEXIST and returns without rewriting it.
    if (!RemoveShortcuts(true)) throw IoError("Cannot delete an earlier desktop shortcut of the edition");
    const fs::path common = Application::CommonDesktopFolder() / ShortcutFileName();
    const fs::path& program = config_->ExecutablePath;
    std::string text;
    try {
        text = platform::DesktopLink::Entry(program, program.parent_path(), program.stem().string(),
                                            std::string(EditionTexts::ShortcutIcon));
    } catch (const std::invalid_argument& e) {
        throw ArgumentError(e.what());
    }
    // Created exclusively and never through a link: an existing shortcut (or anything else at
    // its place) is left as it is.
    platform::UniqueFd file(::open(common.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
        if (errno == EEXIST) return;
        ThrowIoError("Cannot create the shortcut", common.string(), errno);
    }
    // The mode given to open is reduced by the umask, so fchmod sets 0644 outright for every user
    // of the common desktop. Close is checked because a write error may show only there.
    if (::fchmod(file.Get(), 0644) != 0 || !platform::WriteAll(file.Get(), text) || file.Close() != 0) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(common.c_str());  // a half-written shortcut would never be rewritten
        ThrowIoError("Cannot write the shortcut", common.string(), error);
    }
}

}  // namespace launchercore
