#include "launchercore/app/SelfUpdatePanel.h"

#include <cmath>
#include <optional>
#include <system_error>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/WebRequest.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/InvariantFormat.h"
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

bool RemoveFile(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    return !fs::exists(fs::symlink_status(file, error));
}

}  // namespace

void SelfUpdatePanel::Start() {
    if (Panel) Panel->SetActive(true);
    StartCoroutine(CheckVersionRoutine([self = Self<SelfUpdatePanel>()](bool newer) {
        if (self) self->OnVersionChecked(newer);
    }));
}

engine::Coroutine SelfUpdatePanel::CheckVersionRoutine(std::function<void(bool)> callback) {
    auto request = engine::WebRequest::Get(VersionUrl);
    co_yield request->SendWebRequest();
    if (request->GetResult() != engine::WebRequest::Result::Success) {
        LogFailedRequest(*request);
        callback(false);
        co_return;
    }
    std::optional<VersionNumber> running, published;
    if (!VersionNumber::TryParse(engine::Application::Version(), running) ||
        !VersionNumber::TryParse(request->Text(), published)) {
        engine::Debug::LogError(std::to_string(request->ResponseCode()) + LogSeparator +
                                "the launcher version cannot be read as a version number");
        callback(false);
        co_return;
    }
    callback(*published > *running);
}

void SelfUpdatePanel::OnVersionChecked(bool newer) {
    if (newer) {
        StartCoroutine(DownloadInstallerRoutine());
        return;
    }
    GetGameObject()->SetActive(false);
    if (MainInterface) MainInterface->SetActive(true);
}

fs::path SelfUpdatePanel::InstallerPath() const {
    if (!FileSystemUtil::IsPlainFileName(InstallerFileName)) return {};
    return engine::Application::TemporaryCachePath() / InstallerFileName;
}

engine::Coroutine SelfUpdatePanel::DownloadInstallerRoutine() {
    const fs::path installer = InstallerPath();
    if (installer.empty()) {
        engine::Debug::LogError("the launcher installer's file name is not one plain file name");
        co_return;
    }
    // A file that cannot be deleted (an installer still running from an earlier start) is
    // started again, after the signature check, without a new download.
    if (RemoveFile(installer)) {
        if (StatusText) StatusText->SetText(LocalizationManager::Instance().Get(StartedKey));
        auto request = engine::WebRequest::Get(InstallerUrl);
        request->SetDownloadFile(installer);
        request->SendWebRequest();
        while (!request->IsDone()) {
            ShowProgress(request->DownloadProgress());
            co_yield nullptr;
        }
        if (request->GetResult() != engine::WebRequest::Result::Success) {
            LogFailedRequest(*request);
            RemoveFile(installer);
            co_return;
        }
    }

    const fs::path signature = installer.string() + platform::InstallerSignature::SignatureSuffix;
    RemoveFile(signature);
    auto request = engine::WebRequest::Get(InstallerUrl + platform::InstallerSignature::SignatureSuffix);
    request->SetDownloadFile(signature);
    co_yield request->SendWebRequest();
    if (request->GetResult() != engine::WebRequest::Result::Success) LogFailedRequest(*request);
    if (CheckAndStart(installer)) engine::Application::Quit();
    RemoveFile(signature);
}

void SelfUpdatePanel::ShowProgress(float progress) {
    const double percent = std::floor(static_cast<double>(progress) * 100);
    if (StatusText) {
        StatusText->SetText(LocalizationManager::Instance().Format(
            ProgressKey, std::to_string(static_cast<int>(percent))));
    }
    if (DownloadBar) {
        DownloadBar->Base = 0;
        DownloadBar->Maximum = 1;
        DownloadBar->Value = progress;
        DownloadBar->Refresh();
    }
    engine::Debug::Log("launcher installer download: " + InvariantFormat::FormatShortest(progress));
}

bool SelfUpdatePanel::CheckAndStart(const fs::path& installer) {
    const fs::path signature = installer.string() + platform::InstallerSignature::SignatureSuffix;
    auto checked = platform::InstallerSignature::Check(installer, signature, InstallerPublicKey);
    if (!checked.Passed()) {
        engine::Debug::LogError("the launcher installer was refused: " + checked.Refusal);
        RemoveFile(installer);
        return false;
    }
    try {
        NativeProcess::StartOpenFile(checked.Installer.Get(), installer.parent_path(), false);
    } catch (const SystemError& e) {
        engine::Debug::LogError(std::string("the launcher installer could not be started: ") + e.what());
        return false;
    }
    return true;
}

}  // namespace launchercore
