// The package install of EditionController: download into the temporary-cache folder as a
// routine of the coroutine runner (so hiding the controller does not stop it), extraction on
// a pool thread polled once per frame, and the clean-up at quit.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/WebRequest.h"
#include "launchercore/app/EditionController.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/FailureCause.h"
#include "launchercore/app/ZipExtractJob.h"
#include "launchercore/foundation/CoroutineRunner.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/TransferPolicy.h"

namespace launchercore {

namespace fs = std::filesystem;

namespace {

// The title followed by the whole percent of the fraction, which also becomes the bar's value.
void ShowPercent(ProgressModel& progress, const LocalizableText& title, float fraction) {
    progress.Value = static_cast<int32_t>(std::floor(std::clamp(fraction, 0.0f, 1.0f) * 100.0f));
    progress.Title = title + std::string(EditionTexts::BeforePercent) + LocalizableText::Percent(progress.Value);
}

// Creates and removes a file in the folder; throws the IoError kind of what stops it.
void RequireWritable(const fs::path& folder) {
    std::string probe = (folder / ".write-test-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) ThrowIoError("Cannot write in", folder.string(), errno);
    ::close(fd);
    ::unlink(probe.c_str());
}

// Why a failed package download failed: a server that answered with an error refused it; no
// answer or a transfer cut short is a server that cannot be reached.
FailureCause DownloadCause(const engine::WebRequest& request) {
    switch (request.GetResult()) {
        case engine::WebRequest::Result::ProtocolError: return FailureCause::ServerRefused;
        case engine::WebRequest::Result::ConnectionError: return FailureCause::Unreachable;
        default: return FailureCause::Other;
    }
}

}  // namespace

fs::path EditionController::PackageFile() const {
    return engine::Application::TemporaryCachePath() / (EditionName + std::string(EditionTexts::PackageFileSuffix));
}

std::string EditionController::PackageUrl() const { return PackageBaseUrl + std::string(EditionTexts::PackageUrlName); }

bool EditionController::InstallRunning() const { return installRoutine_.IsRunning(); }

void EditionController::Install() { BeginInstall(); }

void EditionController::BeginInstall() {
    if (InstallRunning() || UpdateRunning()) return;
    // The bar is reset before the card shows it, so that it never shows what the last install left.
    Model.PackageProgress.Begin(ProgressState::Idle);
    Model.SetState(EditionState::Installing);
    RefreshRoot();
    installRoutine_ = CoroutineRunner::Instance()->Run(DownloadPackageRoutine(SharedSelf()));
}

engine::Coroutine EditionController::DownloadPackageRoutine(std::shared_ptr<EditionController> self) {
    ProgressModel& progress = self->Model.PackageProgress;
    progress.Begin(ProgressState::Downloading);

    const fs::path package = self->PackageFile();
    // Folders the install cannot write are found before the package is downloaded.
    try {
        self->RequireWritableFolders(Writer::Install);
    } catch (const std::exception& e) {
        self->FailInstall(InstallFailureKey(CauseOf(e)), "Cannot install the edition: " + std::string(e.what()));
        co_return;
    }
    if (FileSystemUtil::FileExists(package)) FileSystemUtil::DeleteFile(package);
    // A package that cannot be deleted is extracted as it is.
    if (!FileSystemUtil::FileExists(package)) {
        const auto title = LocalizableText::Of(EditionTexts::DownloadingTitle);
        progress.Title = title;
        const std::string url = self->PackageUrl();
        if (!TransferPolicy::UpdateTransportAllowed(url)) {
            self->FailInstall(EditionTexts::InsecureAddress,
                              "Refusing to download the edition package without TLS: " + TransferPolicy::Redact(url));
            co_return;
        }
        auto request = engine::WebRequest::Get(url);
        request->SetDownloadFile(package);
        request->SetTimeout(DeploymentConfig::Current().TransferTimeoutSeconds);
        request->SendWebRequest();
        TransferRate arrival;  // tells when the server stops sending
        while (!request->IsDone()) {
            arrival.Sample(static_cast<int64_t>(request->DownloadedBytes()));
            ShowPercent(progress, title, request->DownloadProgress());
            if (arrival.Stalled()) progress.Title += WaitingText();
            co_yield nullptr;
            if (self->IsDestroyed()) co_return;
        }
        if (request->GetResult() != engine::WebRequest::Result::Success) {
            FileSystemUtil::TryDeleteFile(package);
            self->FailInstall(InstallFailureKey(DownloadCause(*request)),
                              "Downloading the edition package failed: " + request->Error());
            co_return;
        }
        request->Dispose();
    }

    const InstallConfig& config = *self->config_;
    // The installed-version file goes last: it marks the edition installed only once it is whole.
    auto job = ZipExtractJob::Create(package, config.RootFolder / config.EditionFolderName, std::string(VersionFileName));
    self->extractJob_ = job;
    job->Start();
    progress.Begin(ProgressState::Extracting);
    const auto title = LocalizableText::Of(EditionTexts::ExtractingTitle);
    progress.Title = title;
    while (!job->IsDone()) {
        ShowPercent(progress, title, job->Progress());
        co_yield nullptr;
        if (self->IsDestroyed()) co_return;
    }
    if (job->CancelRequested()) co_return;
    if (auto failure = job->Failure()) {
        self->FailInstall(InstallFailureKey(failure->Kind), "Installing the edition package failed: " + failure->Text);
        co_return;
    }
    ShowPercent(progress, title, 1.0f);
    self->MakeExecutableRunnable();
    self->DetermineState();
}

void EditionController::FailInstall(std::string_view failureKey, const std::string& detail) {
    Model.PackageProgress.SetState(ProgressState::Failed);
    Model.PackageProgress.Title = detail;
    Fail(EditionState::NotInstalled, failureKey, detail);
}

void EditionController::RequireWritableFolders(Writer writer) const {
    if (writer == Writer::Install) RequireWritable(engine::Application::TemporaryCachePath());
    RequireWritable(config_->RootFolder);
    std::vector<fs::path> existing{config_->RootFolder / config_->EditionFolderName};
    if (writer == Writer::Update) {
        existing.push_back(config_->DownloadFolder);
        existing.push_back(config_->BackupFolder);
    }
    for (const fs::path& folder : existing) {
        std::error_code error;
        if (fs::is_directory(folder, error)) RequireWritable(folder);
    }
}

void EditionController::MakeExecutableRunnable() const {
    // Packages made on systems without mode bits carry none; the edition must still start.
    struct stat st;
    const fs::path& executable = config_->ExecutablePath;
    if (::lstat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const mode_t mode = (st.st_mode & 0755) | S_IXUSR | ((st.st_mode & 0044) >> 2);
    if (::chmod(executable.c_str(), mode) != 0) {
        engine::Debug::LogWarning("Cannot make the edition executable runnable: " + executable.string());
    }
}

void EditionController::RemoveUnfinishedInstall() const {
    ZipExtractJob::RemoveAbandoned(config_->RootFolder / config_->EditionFolderName);
}

void EditionController::StopInstall() {
    if (installRoutine_.IsRunning()) {
        if (auto runner = CoroutineRunner::Instance()) runner->StopCoroutine(installRoutine_);
    }
    if (extractJob_ && !extractJob_->IsDone()) {
        extractJob_->Cancel();
        if (!extractJob_->WaitFor(CancelWait)) engine::Debug::LogWarning("The package extraction did not stop in time");
    }
}

void EditionController::OnApplicationQuit() {
    StopInstall();
    if (extractJob_ && !extractJob_->IsDone()) return;  // still reading the package: leave it
    if (FileSystemUtil::FileExists(PackageFile())) FileSystemUtil::TryDeleteFile(PackageFile());
}

void EditionController::OnDestroy() {
    if (extractJob_ && !extractJob_->IsDone()) extractJob_->Cancel();
}

}  // namespace launchercore
