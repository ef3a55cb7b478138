/*
 * Drives the launcher's self-update as a chain of coroutines. Start launches the version check,
 * whose callback either hands over to the main interface or begins the download. The download
 * coroutine saves the installer, fetches its signature and passes both to one function that checks
 * and starts it. A bad file name, a failed download, a refusal or a failed start goes through
 * GiveUp, which after a pause takes the same hand-over as "not newer". The current status is kept
 * unresolved, so a language switch can show it again.
 */
#include "launchercore/app/SelfUpdatePanel.h"

#include <cmath>
#include <optional>
#include <system_error>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/NativeProcess.h"
#include "launchercore/foundation/VersionNumber.h"
#include "platform/InstallerSignature.h"

namespace fs = std::filesystem;

namespace launchercore {
namespace {

void LogFailedRequest(const engine::WebRequest& request) {
    engine::Debug::LogError(std::to_string(request.ResponseCode()) + SelfUpdatePanel::LogSeparator + request.Error());
}

// Tells whether the path is free afterwards, not whether something was deleted: a file that was
// never there also gives true. symlink_status does not follow links, so a link whose target is
// gone still counts as present.
bool RemoveFile(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    return !fs::exists(fs::symlink_status(file, error));
}

}  // namespace

void SelfUpdatePanel::Start() {
    LocalizationManager::Instance().Register(Self<SelfUpdatePanel>().Weak());
    if (Panel) Panel->SetActive(true);
    ShowStatus(LocalizableText::Of(CheckingKey));
    ShowWaiting(true);
    // The callback tests its reference first, because the answer may arrive when the panel no
    // longer exists.
    StartCoroutine(CheckVersionRoutine([self = Self<SelfUpdatePanel>()](bool newer) {
        if (self) self->OnVersionChecked(newer);
    }));
}

engine::Coroutine SelfUpdatePanel::CheckVersionRoutine(std::function<void(bool)> callback) {
    auto request = engine::WebRequest::Get(VersionUrl);
    request->SetTimeout(DeploymentConfig::Current().AnswerTimeoutSeconds);
    request->SetBodyLimit(VersionBodyLimit);
    co_yield request->SendWebRequest();
    if (request->GetResult() != engine::WebRequest::Result::Success) {
        LogFailedRequest(*request);
        callback(false);
        co_return;
    }
    std::optional<VersionNumber> running, published;
    // Both texts must parse before either optional is dereferenced below.
    if (!VersionNumber::TryParse(engine::Application::Version(), running) ||
        !VersionNumber::TryParse(request->Text(), published)) {
        engine::Debug::LogError(std::to_string(request->ResponseCode()) + LogSeparator +
                                "the launcher version cannot be read as a version number");
        callback(false);
        co_return;
    }
    // Strictly greater: an equal or older published version lets the running launcher go on.
    callback(*published > *running);
}

// Reached from the version check and, with false, from GoOnAfterNoticeRoutine, so the main
// interface is switched on in one place only.
void SelfUpdatePanel::OnVersionChecked(bool newer) {
    if (newer) {
        StartCoroutine(DownloadInstallerRoutine());
        return;
    }
    GetGameObject()->SetActive(false);
    if (MainInterface) MainInterface->SetActive(true);
}

fs::path SelfUpdatePanel::InstallerPath() const {
    // Tested before joining, since operator/ drops the left side when the right one is absolute,
    // and a name with parent steps would leave the cache folder.
    if (!FileSystemUtil::IsPlainFileName(InstallerFileName)) return {};
    return engine::Application::TemporaryCachePath() / InstallerFileName;
}

engine::Coroutine SelfUpdatePanel::DownloadInstallerRoutine() {
    const fs::path installer = InstallerPath();
    if (installer.empty()) {
        engine::Debug::LogError("the launcher installer's file name is not one plain file name");
        GiveUp();
        co_return;
    }
    // A file that cannot be deleted (an installer still running from an earlier start) is
    // started again, after the signature check, without a new download.
    if (RemoveFile(installer)) {
        engine::Debug::Log("launcher installer: downloading");
        ShowStatus(LocalizableText::Of(StartedKey));
        ShowWaiting(false);
        auto request = engine::WebRequest::Get(InstallerUrl);
        request->SetDownloadFile(installer);
        request->SetTimeout(DeploymentConfig::Current().TransferTimeoutSeconds);
        request->SendWebRequest();
        // Polled once per resume instead of yielding the request itself, so that the bar and the
        // percent move during the transfer.
        while (!request->IsDone()) {
            ShowProgress(request->DownloadProgress());
            co_yield nullptr;
        }
        if (request->GetResult() != engine::WebRequest::Result::Success) {
            LogFailedRequest(*request);
            // Removes what a broken transfer may have left under the installer's name.
            RemoveFile(installer);
            GiveUp();
            co_return;
        }
    }

    engine::Debug::Log("launcher installer: checking its signature");
    ShowStatus(LocalizableText::Of(VerifyingKey));
    ShowWaiting(true);
    const fs::path signature = installer.string() + platform::InstallerSignature::SignatureSuffix;
    // Clears a signature left by an earlier run, so that a failed fetch below is not answered with
    // the old file.
    RemoveFile(signature);
    auto request = engine::WebRequest::Get(InstallerUrl + platform::InstallerSignature::SignatureSuffix);
    request->SetDownloadFile(signature);
    request->SetTimeout(DeploymentConfig::Current().AnswerTimeoutSeconds);
    request->SetBodyLimit(platform::InstallerSignature::SignatureFileLimit);
    co_yield request->SendWebRequest();
    // A failed fetch is only logged here; CheckAndStart still runs, and its result decides between
    // quitting and giving up.
    if (request->GetResult() != engine::WebRequest::Result::Success) LogFailedRequest(*request);
    const bool started = CheckAndStart(installer);
    // Done before the branch, so the signature file is removed whether the launcher quits or goes
    // on.
    RemoveFile(signature);
    if (started) {
        engine::Application::Quit();
    } else {
        GiveUp();
    }
}

void SelfUpdatePanel::GiveUp() {
    ShowStatus(LocalizableText::Of(FailedKey));
    // Switches only the indicator off; ShowWaiting(false) would bring up the download bar beside
    // the failure notice.
    if (BusyIndicator) BusyIndicator->SetActive(false);
    StartCoroutine(GoOnAfterNoticeRoutine());
}

engine::Coroutine SelfUpdatePanel::GoOnAfterNoticeRoutine() {
    // Unscaled time keeps the notice's length independent of the engine's time scale. With the
    // default of 4, a notice begun at second 10 ends on the first resume at or after second 14.
    const double until = engine::Time::UnscaledTime() + FailureNoticeSeconds;
    while (engine::Time::UnscaledTime() < until) co_yield nullptr;
    engine::Debug::Log("launcher installer: going on with this launcher");
    OnVersionChecked(false);
}

void SelfUpdatePanel::Refresh() { ShowStatus(status_); }

// Stores the text before resolving it, so Refresh can pass the same status in again and get it in
// the new language, even when no text component is set.
void SelfUpdatePanel::ShowStatus(LocalizableText status) {
    status_ = std::move(status);
    if (StatusText) StatusText->SetText(status_.Resolve());
}

void SelfUpdatePanel::ShowWaiting(bool waiting) {
    if (BusyIndicator) BusyIndicator->SetActive(waiting);
    if (DownloadBar) DownloadBar->GetGameObject()->SetActive(!waiting);
}

void SelfUpdatePanel::ShowProgress(float progress) {
    // Rounded down, so 0.456 shows 45 and 0.999 shows 99; 100 appears only once the progress
    // reaches 1.
    const int percent = static_cast<int>(std::floor(static_cast<double>(progress) * 100));
    ShowStatus(LocalizableText::Of(ProgressKey, LocalizableText::Percent(percent)));
    if (DownloadBar) {
        DownloadBar->Base = 0;
        DownloadBar->Maximum = 1;
        DownloadBar->Value = progress;
        DownloadBar->Refresh();
    }
    // The field starts at -1, so 0 percent is logged too, while repeated frames at one percent add
    // no lines.
    if (percent != loggedPercent_) {
        loggedPercent_ = percent;
        engine::Debug::Log("launcher installer download: " + std::to_string(percent) + " %");
    }
}

bool SelfUpdatePanel::CheckAndStart(const fs::path& installer) {
    const fs::path signature = installer.string() + platform::InstallerSignature::SignatureSuffix;
    auto checked = platform::InstallerSignature::Check(installer, signature, InstallerPublicKey);
    // Only a refused installer is deleted here. One that passed but could not be started stays on
    // disk, and the next run tries to remove it before downloading.
    if (!checked.Passed()) {
        engine::Debug::LogError("the launcher installer was refused: " + checked.Refusal);
        RemoveFile(installer);
        return false;
    }
    engine::Debug::Log("launcher installer: starting it");
    try {
        // Starts from the file held by the check result, not by opening the path again; the result
        // must therefore outlive this call.
        NativeProcess::StartOpenFile(checked.Installer.Get(), installer.parent_path(), false);
    } catch (const SystemError& e) {
        engine::Debug::LogError(std::string("the launcher installer could not be started: ") + e.what());
        return false;
    }
    return true;
}

}  // namespace launchercore
