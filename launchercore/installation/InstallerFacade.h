#pragma once
// The launcher-facing front of the installer engine: owns the engine and a settings record,
// forwards the engine's operations with the install folder filled in, and lets the caller set
// each update notification.
#include <filesystem>

#include "launchercore/foundation/InstallSettings.h"
#include "launchercore/installation/InstallerEngine.h"

namespace launchercore {

class InstallerFacade {
public:
    template <typename... Args>
    using Handler = typename UpdateNotification<Args...>::Handler;
    using Text = UpdateCallbacks::Text;

    // Keeps a reference to `config`, which must outlive the facade; LoadSettings changes it.
    explicit InstallerFacade(InstallConfig& config);

    // Follows InstallConfig::InstallNextToLauncher at every call.
    std::filesystem::path InstallDir() const;
    bool NeedsInstall() const;
    InstallResult Install();
    void VerifyFiles();
    void InstallOrVerify();
    InstallResult RepairFromArchive();
    InstallResult CreateShortcut();
    // Reads the settings file and copies it onto the configuration. Any failure, a missing file
    // included, is one install-log line, and the configuration keeps its values.
    void LoadSettings();

    void SetFileFinished(Handler<Text> handler) { engine_.Callbacks.FileFinished.Set(std::move(handler)); }
    void SetFileStarted(Handler<Text> handler) { engine_.Callbacks.FileStarted.Set(std::move(handler)); }
    void SetOperationStarted(Handler<Text> handler) { engine_.Callbacks.OperationStarted.Set(std::move(handler)); }
    void SetOperationFinished(Handler<Text> handler) { engine_.Callbacks.OperationFinished.Set(std::move(handler)); }
    void SetStatus(Handler<Text, Text> handler) { engine_.Callbacks.Status.Set(std::move(handler)); }
    void SetFault(Handler<Text, Text, const std::exception&> handler) { engine_.Callbacks.Fault.Set(std::move(handler)); }
    void SetError(Handler<Text, Text, const std::exception&> handler) { engine_.Callbacks.Error.Set(std::move(handler)); }
    void SetOverallRange(Handler<int32_t, int32_t> handler) { engine_.Callbacks.OverallRange.Set(std::move(handler)); }
    void SetStepRange(Handler<int32_t, int32_t> handler) { engine_.Callbacks.StepRange.Set(std::move(handler)); }
    void SetOverallAdvance(Handler<> handler) { engine_.Callbacks.OverallAdvance.Set(std::move(handler)); }
    void SetStepAdvance(Handler<> handler) { engine_.Callbacks.StepAdvance.Set(std::move(handler)); }
    void SetDownloadProgress(Handler<int64_t, int64_t, int32_t> handler) {
        engine_.Callbacks.DownloadProgress.Set(std::move(handler));
    }
    void SetDownloadCompleted(Handler<> handler) { engine_.Callbacks.DownloadCompleted.Set(std::move(handler)); }

    InstallSettings Settings;

private:
    InstallConfig& config_;
    InstallerEngine engine_;
};

}  // namespace launchercore
