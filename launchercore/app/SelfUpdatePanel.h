#pragma once
// Checks at start whether a newer launcher is published; if so downloads its installer, checks
// its signature, starts it and quits. Until the check ends "not newer" the rest of the
// interface stays inactive. When the update cannot be done (the download, the signature or the
// start fails) the panel says so for FailureNoticeSeconds and the running launcher goes on.
// Main thread only.
//
// The installer is saved in the temporary-cache folder under InstallerFileName (one plain file
// name); its detached signature is fetched from InstallerUrl + ".sig" and checked against
// InstallerPublicKey. The bytes checked are the bytes started (platform/InstallerSignature.h).
// The version text and the signature end within the deployment's answer time-out, the
// installer within its transfer time-out. While it waits for the version text or the signature
// the panel shows its busy indicator; while the installer downloads, its bar.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Coroutine.h"
#include "engine/GameObject.h"
#include "engine/ui/Text.h"
#include "launchercore/foundation/ILocalizable.h"
#include "launchercore/foundation/LocalizableText.h"

namespace launchercore {

class ProgressBar;

class SelfUpdatePanel : public engine::Component, public ILocalizable {
public:
    // Localization keys: the check, the download-started status, the progress status ({0}: the
    // percent) and the installer's check.
    static constexpr const char* CheckingKey = "selfupdate.checking";
    static constexpr const char* StartedKey = "selfupdate.started";
    static constexpr const char* ProgressKey = "selfupdate.progress";
    static constexpr const char* VerifyingKey = "selfupdate.verifying";
    // The update failed; the running launcher goes on.
    static constexpr const char* FailedKey = "selfupdate.failed";
    // The largest version text read.
    static constexpr uint64_t VersionBodyLimit = 1024;
    // Between the response code and the error text of a failed request's log line.
    static constexpr const char* LogSeparator = " - ";

    // Set in the scene (from the deployment settings) before the panel wakes.
    std::string VersionUrl;
    std::string InstallerUrl;
    std::string InstallerFileName;
    std::string InstallerPublicKey;
    engine::Ref<engine::GameObject> Panel;
    engine::Ref<engine::GameObject> MainInterface;
    engine::Ref<ProgressBar> DownloadBar;
    engine::Ref<engine::GameObject> BusyIndicator;
    engine::Ref<engine::Text> StatusText;
    // How long a failed update's notice shows before the launcher goes on.
    float FailureNoticeSeconds = 4;

    // Fetches the version text and calls back with true when it names a newer launcher than the
    // running one; a failed request or an unreadable version calls back with false.
    engine::Coroutine CheckVersionRoutine(std::function<void(bool)> callback);
    void OnVersionChecked(bool newer);
    // Downloads, checks and starts the installer, then quits; on any failure the panel shows the
    // failure notice and the launcher goes on.
    engine::Coroutine DownloadInstallerRoutine();

    // Where the installer is saved; empty when InstallerFileName is not one plain file name.
    std::filesystem::path InstallerPath() const;

    // Shows the status line again in the language just loaded.
    void Refresh() override;

protected:
    void Start() override;

private:
    void ShowStatus(LocalizableText status);
    // The busy indicator while waiting for an answer, else the download bar.
    void ShowWaiting(bool waiting);
    // Shows the progress; logs it when its whole percent changes.
    void ShowProgress(float progress);
    // Checks the saved installer and starts it; false (installer deleted) when it was refused.
    bool CheckAndStart(const std::filesystem::path& installer);
    // Shows the failure notice, then goes on as when no newer launcher was found.
    void GiveUp();
    engine::Coroutine GoOnAfterNoticeRoutine();

    int loggedPercent_ = -1;
    LocalizableText status_;
};

}  // namespace launchercore
