#pragma once
// Checks at start whether a newer launcher is published; if so downloads its installer, checks
// its signature, starts it and quits. Until the check ends "not newer" the rest of the
// interface stays inactive. Main thread only.
//
// The installer is saved in the temporary-cache folder under InstallerFileName (one plain file
// name); its detached signature is fetched from InstallerUrl + ".sig" and checked against
// InstallerPublicKey. The file checked is the file started: it is opened once, without
// following a link, and started through that descriptor.
#include <filesystem>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Coroutine.h"
#include "engine/GameObject.h"
#include "engine/ui/Text.h"

namespace launchercore {

class ProgressBar;

class SelfUpdatePanel : public engine::Component {
public:
    // Localization keys: the download-started status and the progress status ({0}: whole percent).
    static constexpr const char* StartedKey = "selfupdate.started";
    static constexpr const char* ProgressKey = "selfupdate.progress";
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
    engine::Ref<engine::Text> StatusText;

    // Fetches the version text and calls back with true when it names a newer launcher than the
    // running one; a failed request or an unreadable version calls back with false.
    engine::Coroutine CheckVersionRoutine(std::function<void(bool)> callback);
    void OnVersionChecked(bool newer);
    // Downloads, checks and starts the installer, then quits; on any failure the panel stays.
    engine::Coroutine DownloadInstallerRoutine();

    // Where the installer is saved; empty when InstallerFileName is not one plain file name.
    std::filesystem::path InstallerPath() const;

protected:
    void Start() override;

private:
    void ShowProgress(float progress);
    // Checks the saved installer and starts it; false (installer deleted) when it was refused.
    bool CheckAndStart(const std::filesystem::path& installer);
};

}  // namespace launchercore
