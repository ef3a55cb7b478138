// The patch run, the patch list, the installed version and the clean-up.
#include "launchercore/installation/PatchEngine.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "engine/Debug.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InstallLog.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/foundation/TransferPolicy.h"
#include "launchercore/installation/BackgroundDeletion.h"
#include "launchercore/installation/MovedAsideList.h"
#include "launchercore/installation/PatchBackup.h"
#include "launchercore/installation/PatchEngineTexts.h"
#include "launchercore/installation/PatchFileOps.h"
#include "launchercore/installation/PatchRunLock.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

constexpr const char* VersionMissingMessage = "The installed-version file is missing";
constexpr const char* ListFailureMessage = "The patch list could not be downloaded";

}  // namespace

PatchEngine::PatchEngine(InstallConfig& config) : config_(config), deletion_(std::make_unique<BackgroundDeletion>()) {}

PatchEngine::~PatchEngine() = default;

PatchBackup PatchEngine::Backup() const { return PatchBackup(config_.RootFolder, config_.BackupFolder); }

LocalizableText PatchEngine::Text(std::string_view key) { return LocalizableText::Of(key); }

LocalizableText PatchEngine::Format(std::string_view key, std::string_view argument) {
    return LocalizableText::Of(key, std::string(argument));
}

void PatchEngine::Log(const std::string& message) const {
    try {
        InstallLog::Log(message, config_);
    } catch (const std::exception& e) {
        // The install log is a record, not a step of the patch: a log that cannot be written
        // must not break a patch or a rollback.
        engine::Debug::LogWarning(std::string("install log: ") + e.what());
    }
}

void PatchEngine::Status(std::string_view titleKey, const LocalizableText& text) { Callbacks.Status(Text(titleKey), text); }

void PatchEngine::ReportError(std::string_view titleKey, const LocalizableText& text, const std::exception& error) {
    errorReported_ = true;
    Callbacks.Error(Text(titleKey), text, error);
}

bool PatchEngine::TransportAllowed(const std::string& url) const {
    if (TransferPolicy::UpdateTransportAllowed(url, [this](const std::string& warning) { Log(warning); })) return true;
    Log("refused address without TLS: " + TransferPolicy::Redact(url));
    return false;
}

std::optional<std::string> PatchEngine::ReadInstalledVersion() {
    bool reported = false;
    return ReadVersionFile(reported);
}

std::optional<std::string> PatchEngine::ReadVersionFile(bool& reported) {
    reported = false;
    std::error_code missing;
    if (!fs::exists(config_.VersionFile, missing)) return std::nullopt;
    try {
        std::string text = FileSystemUtil::ReadAllText(config_.VersionFile);
        std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
        return StringCipher::Decrypt(text, config_.PassPhrase);
    } catch (const std::exception& e) {
        Log(e.what());
        reported = true;
        ReportError(PatchTexts::VersionErrorTitle, Text(PatchTexts::VersionUnreadable), e);
        return std::nullopt;
    }
}

bool PatchEngine::FetchPatchList() {
    Status(PatchTexts::ListTitle, Text(PatchTexts::ListText));
    Callbacks.StepRange(0, 2);
    std::optional<std::string> text;
    try {
        if (!TransportAllowed(config_.PatchListUrl)) throw ArgumentError("address without TLS refused");
        text = FileSystemUtil::DownloadString(config_.PatchListUrl, config_.UseCredentials, config_.ServerUser,
                                              config_.ServerPassword);
    } catch (const std::exception& e) {
        Log(std::string(ListFailureMessage) + ": " + e.what());
        ReportError(PatchTexts::ListErrorTitle, Text(PatchTexts::ListDownloadFailed), Error(ListFailureMessage));
    }
    Callbacks.StepAdvance();
    if (!text || text->empty()) {
        Callbacks.StepAdvance();
        return false;
    }
    PatchList = PatchInfo::ParseList(*text, config_);
    Callbacks.StepAdvance();
    return true;
}

bool PatchEngine::HasUpdate() {
    auto installed = ReadInstalledVersion();
    if (!installed) return false;
    VersionNumber current = VersionNumber::Parse(*installed);
    if (!FetchPatchList()) return false;
    return !Candidates(current).empty();
}

std::vector<PatchInfo> PatchEngine::Candidates(const VersionNumber& current) const {
    std::vector<PatchInfo> candidates;
    for (const PatchInfo& patch : PatchList) {
        if (patch.From == current) candidates.push_back(patch);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PatchInfo& a, const PatchInfo& b) { return b.To < a.To; });
    return candidates;
}

std::optional<VersionNumber> PatchEngine::FindCycle(VersionNumber current) const {
    std::set<VersionNumber> passed{current};
    for (;;) {
        auto candidates = Candidates(current);
        if (candidates.empty()) return std::nullopt;
        current = candidates.front().To;
        if (!passed.insert(current).second) return current;
    }
}

void PatchEngine::Run() {
    errorReported_ = false;
    Callbacks.OperationStarted(Text(PatchTexts::RunStarted));
    Callbacks.OverallRange(0, 4);
    PatchRunLock lock(config_.RootFolder);
    if (!RecoverInterruptedPatch()) return;

    bool reported = false;
    auto installed = ReadVersionFile(reported);
    Status(PatchTexts::VersionTitle, Text(PatchTexts::VersionPrefix) + installed.value_or(""));
    Callbacks.OverallAdvance();
    if (reported) return;
    if (!installed) {
        Log(VersionMissingMessage);
        ReportError(PatchTexts::VersionErrorTitle, Text(PatchTexts::VersionUnreadable), Error(VersionMissingMessage));
        return;
    }
    VersionNumber current = VersionNumber::Parse(*installed);

    bool fetched = FetchPatchList();
    if (errorReported_) return;
    if (!fetched) {
        Callbacks.OverallAdvance();
        Callbacks.OverallAdvance();
        Cleanup();
        Callbacks.OverallAdvance();
        Callbacks.OperationFinished(Text(PatchTexts::FinishedWithoutList));
        return;
    }
    Callbacks.OverallAdvance();

    // A list whose furthest path comes back to a version would be followed for ever.
    if (auto repeated = FindCycle(current)) {
        std::string message = "The patch list leads back to version " + repeated->ToString();
        Log(message);
        ReportError(PatchTexts::ListErrorTitle, Text(PatchTexts::ListCycle), Error(message));
        return;
    }
    std::set<VersionNumber> passed{current};
    for (;;) {
        auto candidates = Candidates(current);
        if (candidates.empty()) break;
        Cleanup();
        bool applied = false;
        try {
            applied = ApplyPatch(candidates.front());
        } catch (...) {
            // A package that cannot be used: reported by the caller, once nothing of it is left.
            CleanupAfterFailure();
            throw;
        }
        if (!applied) return;
        auto after = ReadVersionFile(reported);
        if (reported) return;
        current = VersionNumber::Parse(after.value_or(""));
        // A patch that does not move the installed version forward to a new one would be chosen
        // again and again.
        if (!passed.insert(current).second) {
            std::string message = "Patch " + candidates.front().BaseName() + " left the installed version at " +
                                  current.ToString();
            Log(message);
            ReportError(PatchTexts::ListErrorTitle, Text(PatchTexts::ListCycle), Error(message));
            return;
        }
    }
    Callbacks.OverallAdvance();
    Cleanup();
    Callbacks.OverallAdvance();
    Callbacks.OperationFinished(Text(PatchTexts::RunFinished));
}

bool PatchEngine::RecoverInterruptedPatch() {
    if (Backup().HasSavedFiles()) {
        Log("A patch was interrupted; restoring the saved originals from " + config_.BackupFolder.string());
        if (!Rollback()) {
            std::string message = "The originals of an interrupted patch could not all be restored; they stay in " +
                                  config_.BackupFolder.string();
            Log(message);
            ReportError(PatchTexts::FailureTitle, Text(PatchTexts::RollbackIncomplete), Error(message));
            return false;
        }
    }
    DeleteInterruptedTemps();
    Cleanup();
    return true;
}

PatchEngine::Recovery PatchEngine::RecoverInterrupted() {
    // The backup holds originals from the first file step of a run to its end; the download
    // folder exists from its first download to its last clean-up.
    std::error_code error;
    if (!Backup().HasSavedFiles() && !fs::exists(config_.DownloadFolder, error)) return Recovery::Whole;
    PatchRunLock lock(config_.RootFolder, std::try_to_lock);
    if (!lock.OwnsLock()) return HasUnrestoredOriginals() ? Recovery::ChangedElsewhere : Recovery::Whole;
    return RecoverInterruptedPatch() || !HasUnrestoredOriginals() ? Recovery::Whole : Recovery::Mixed;
}

bool PatchEngine::ChangedElsewhere() const {
    if (!HasUnrestoredOriginals()) return false;
    PatchRunLock lock(config_.RootFolder, std::try_to_lock);
    return !lock.OwnsLock();
}

fs::path PatchEngine::EditionFolder() const {
    return config_.StripEditionPrefix ? config_.RootFolder : config_.RootFolder / config_.EditionFolderName;
}

bool PatchEngine::HasUnrestoredOriginals() const { return Backup().HasSavedFilesBelow(EditionFolder()); }

void PatchEngine::Cleanup() {
    Status(PatchTexts::CleanupTitle, Text(PatchTexts::CleanupText));
    Callbacks.StepRange(0, 2);
    std::error_code error;
    if (fs::exists(config_.DownloadFolder, error)) Throwaway(config_.DownloadFolder);
    Callbacks.StepAdvance();
    PatchBackup backup = Backup();
    if (backup.HasSavedFiles()) {
        // Originals that a rollback could not put back: the only copies, kept for the next run.
        Log("The backup folder still holds originals and is kept: " + config_.BackupFolder.string());
    } else if (fs::exists(config_.BackupFolder, error)) {
        Throwaway(config_.BackupFolder);
    }
    if (fs::exists(backup.DiscardFolder(), error)) deletion_->Delete(backup.DiscardFolder());
    Callbacks.StepAdvance();
    MovedAsideList(config_.RootFolder).DeleteRecorded();
}

void PatchEngine::CleanupAfterFailure() noexcept {
    try {
        Cleanup();
    } catch (const std::exception& e) {
        Log(std::string("Clean-up after a failed patch: ") + e.what());
    } catch (...) {
    }
}

void PatchEngine::FinishCleanup() { deletion_->Wait(); }

void PatchEngine::Throwaway(const fs::path& folder) {
    if (!PatchFileOps::MoveFolderInto(folder, Backup().DiscardFolder())) FileSystemUtil::DeleteDirectory(folder);
}

void PatchEngine::DeleteLeftovers() {
    MovedAsideList(config_.RootFolder).DeleteRecorded();
    DeleteInterruptedTemps();
}

void PatchEngine::DeleteInterruptedTemps() {
    MovedAsideList(config_.RootFolder).DeleteInterruptedWrites();
    // The rollback of a saved backup removes the temporary files beside what it restores; an
    // extraction folder a crash left behind names every file its run may have been writing.
    std::error_code error;
    if (!fs::is_directory(config_.DownloadFolder, error)) return;
    for (const auto& folder : fs::directory_iterator(config_.DownloadFolder, error)) {
        if (folder.is_symlink(error) || !folder.is_directory(error)) continue;
        for (auto it = fs::recursive_directory_iterator(folder.path(), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
            try {
                PatchFileOps::TryRemove(PatchFileOps::TempPathOf(InstalledOf(it->path(), folder.path())));
            } catch (const PatchPackageError&) {
                // An entry that leads outside the edition folder was never written.
            }
        }
    }
}

}  // namespace launchercore
