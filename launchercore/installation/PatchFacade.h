#pragma once
// The launcher-facing front of the patch engine: owns one engine for an installation's
// configuration and a settings record, forwards the engine's operations and lets the caller
// set each of the thirteen update notifications.
#include <filesystem>
#include <optional>
#include <string>

#include "launchercore/foundation/InstallSettings.h"
#include "launchercore/installation/PatchEngine.h"

namespace launchercore {

struct InstallConfig;

class PatchFacade {
public:
    // The configuration is shared with the engine and must outlive the facade.
    explicit PatchFacade(InstallConfig& config);

    void Run() { engine_.Run(); }
    bool HasUpdate() { return engine_.HasUpdate(); }
    std::optional<std::string> InstalledVersion() { return engine_.ReadInstalledVersion(); }
    bool RestartNeeded() const { return engine_.RestartFlag; }
    PatchEngine::Recovery RecoverInterrupted() { return engine_.RecoverInterrupted(); }
    bool ChangedElsewhere() const { return engine_.ChangedElsewhere(); }
    bool HasUnrestoredOriginals() const { return engine_.HasUnrestoredOriginals(); }

    // Reads the settings file into Settings and applies it to the configuration. No file: does
    // nothing. A file that cannot be read, decrypted, parsed or that names paths or foreign
    // schemes: one install-log line, and Settings and the configuration stay as they were.
    void LoadSettings();

    using Callbacks = UpdateCallbacks;
    void SetFileFinished(decltype(Callbacks::FileFinished)::Handler handler) { engine_.Callbacks.FileFinished.Set(std::move(handler)); }
    void SetFileStarted(decltype(Callbacks::FileStarted)::Handler handler) { engine_.Callbacks.FileStarted.Set(std::move(handler)); }
    void SetOperationStarted(decltype(Callbacks::OperationStarted)::Handler handler) { engine_.Callbacks.OperationStarted.Set(std::move(handler)); }
    void SetOperationFinished(decltype(Callbacks::OperationFinished)::Handler handler) { engine_.Callbacks.OperationFinished.Set(std::move(handler)); }
    void SetStatus(decltype(Callbacks::Status)::Handler handler) { engine_.Callbacks.Status.Set(std::move(handler)); }
    void SetFault(decltype(Callbacks::Fault)::Handler handler) { engine_.Callbacks.Fault.Set(std::move(handler)); }
    void SetError(decltype(Callbacks::Error)::Handler handler) { engine_.Callbacks.Error.Set(std::move(handler)); }
    void SetOverallRange(decltype(Callbacks::OverallRange)::Handler handler) { engine_.Callbacks.OverallRange.Set(std::move(handler)); }
    void SetStepRange(decltype(Callbacks::StepRange)::Handler handler) { engine_.Callbacks.StepRange.Set(std::move(handler)); }
    void SetOverallAdvance(decltype(Callbacks::OverallAdvance)::Handler handler) { engine_.Callbacks.OverallAdvance.Set(std::move(handler)); }
    void SetStepAdvance(decltype(Callbacks::StepAdvance)::Handler handler) { engine_.Callbacks.StepAdvance.Set(std::move(handler)); }
    void SetDownloadProgress(decltype(Callbacks::DownloadProgress)::Handler handler) { engine_.Callbacks.DownloadProgress.Set(std::move(handler)); }
    void SetDownloadCompleted(decltype(Callbacks::DownloadCompleted)::Handler handler) { engine_.Callbacks.DownloadCompleted.Set(std::move(handler)); }

    InstallSettings Settings;

private:
    InstallConfig& config_;
    PatchEngine engine_;
};

}  // namespace launchercore
