// The update of EditionController: the patch run and the update check on an update worker, and
// the handlers of the update notices. A handler may run on the worker or, while the card asks the
// installed version, on the main thread; it writes the install log and the transfer-rate sample
// there and posts every change of the models to the main thread.
#include "engine/Debug.h"
#include "launchercore/app/EditionController.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/FailureCause.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FormatUtil.h"
#include "launchercore/foundation/InstallLog.h"
#include "launchercore/installation/InstallerFacade.h"
#include "launchercore/installation/PatchFacade.h"
#include "launchercore/jobs/ThreadingHost.h"

namespace launchercore {

LocalizableText EditionController::DownloadText(int32_t percent, int64_t received, int64_t total,
                                                std::optional<int32_t> bytesPerSecond, bool stalled) {
    std::string sizes = std::string(EditionTexts::AfterPercent) + FormatUtil::FormatBytesBinary(received, 2) + "/" +
                        FormatUtil::FormatBytesBinary(total, 2);
    if (stalled) return LocalizableText::Percent(percent) + sizes + WaitingText();
    if (bytesPerSecond) {
        sizes += std::string(EditionTexts::BeforeRate) + FormatUtil::FormatBytesBinary(*bytesPerSecond, 2) +
                 std::string(EditionTexts::AfterRate);
    }
    return LocalizableText::Percent(percent) + sizes;
}

LocalizableText EditionController::WaitingText() {
    return LocalizableText(std::string(EditionTexts::BeforeRate)) + LocalizableText::Of(EditionTexts::WaitingForServer);
}

void EditionController::ShowDownload(DownloadFigures figures) {
    shownDownload_ = figures;
    downloadLine_ = DownloadText(figures.Percent, figures.Received, figures.Total, transferRate_.BytesPerSecond(),
                                 transferRate_.Stalled());
    Model.UpdateProgress.Detail = downloadLine_;
}

void EditionController::Update() {
    // A stalled download raises no notice: the line of the download shown last is written again
    // each frame (until another notice replaced it), so that it tells the wait once there is one.
    const ProgressModel& u = Model.UpdateProgress;
    if (shownDownload_ && u.State() == ProgressState::Downloading && u.Detail == downloadLine_) ShowDownload(*shownDownload_);
}

void EditionController::Log(const std::string& message) const {
    try {
        InstallLog::Log(message, *config_);
    } catch (const std::exception& e) {
        engine::Debug::LogWarning("install log: " + std::string(e.what()));
    }
}

template <class Change>
void EditionController::Post(Change change) {
    std::weak_ptr<EditionController> weak = SharedSelf();
    try {
        ThreadingHost::MainQueue()->Run([weak, change = std::move(change)]() mutable {
            auto self = weak.lock();
            if (self && !self->IsDestroyed()) change(*self);
        });
    } catch (const std::exception& e) {
        // The host is gone (the player is shutting down): there is no card left to change.
        engine::Debug::LogWarning("An update notice was dropped: " + std::string(e.what()));
    }
}

template <class Facade>
void EditionController::HookHandlers(Facade& facade) {
    facade.SetOverallRange([this](int32_t start, int32_t total) {
        Post([start, total](EditionController& c) {
            ProgressModel& u = c.Model.UpdateProgress;
            u.Base = start;
            u.Maximum = total;
            u.Value = 0;
            u.Title.clear();
        });
    });
    facade.SetStepRange([this](int32_t start, int32_t total) {
        // Each download is a step of its own: its rate starts afresh.
        transferRate_.Restart();
        Post([start, total](EditionController& c) {
            ProgressModel& u = c.Model.UpdateProgress;
            u.Base2 = start;
            u.Maximum2 = total;
            u.Value2 = 0;
            u.Detail.clear();
        });
    });
    facade.SetOverallAdvance([this] {
        Post([](EditionController& c) {
            ++c.Model.UpdateProgress.Value;
            c.Model.UpdateProgress.Title.clear();
        });
    });
    facade.SetStepAdvance([this] {
        Post([](EditionController& c) {
            ++c.Model.UpdateProgress.Value2;
            c.Model.UpdateProgress.Detail.clear();
        });
    });
    facade.SetStatus([this](const LocalizableText& title, const LocalizableText& text) {
        Post([title, text](EditionController& c) {
            c.Model.UpdateProgress.Title = title;
            c.Model.UpdateProgress.Detail = text;
        });
        Log(title.Resolve() + std::string(EditionTexts::LogSeparator) + text.Resolve());
    });
    auto onError = [this](const LocalizableText& title, const LocalizableText& text, const std::exception& error) {
        ReportFailure(title, text, error.what());
        // The run ends by itself after its error notice; on the update worker, the worker is
        // also asked to exit. The handler never waits for it: it usually runs on it.
        if (auto worker = WorkerThread::Current()) {
            if (!workerFailure_) workerFailure_ = CauseOf(error);
            worker->Exit();
        }
    };
    facade.SetError(onError);
    facade.SetFault(onError);
    facade.SetOperationStarted([this](const LocalizableText& text) {
        Post([text](EditionController& c) {
            ProgressModel& u = c.Model.UpdateProgress;
            u.SetState(ProgressState::Working);
            u.Title = text;
            u.Detail.clear();
        });
        Log(text.Resolve());
    });
    facade.SetOperationFinished([this](const LocalizableText& text) {
        Post([text](EditionController& c) {
            // On the update worker, Ready waits for the worker's end, when Play can start the edition.
            if (!c.workerBusy_) c.Model.SetState(EditionState::Ready);
            ProgressModel& u = c.Model.UpdateProgress;
            u.SetState(ProgressState::Idle);
            u.Title = text;
            u.Detail.clear();
        });
        Log(text.Resolve());
    });
    facade.SetDownloadProgress([this](int64_t received, int64_t total, int32_t percent) {
        transferRate_.Sample(received);
        Post([received, total, percent](EditionController& c) {
            ProgressModel& u = c.Model.UpdateProgress;
            u.SetState(ProgressState::Downloading);
            u.Title = LocalizableText::Of(EditionTexts::DownloadingTitle);
            c.ShowDownload({percent, received, total});
            u.Value2 = percent;
        });
    });
    facade.SetDownloadCompleted([this] {
        transferRate_.Restart();
        Post([](EditionController& c) {
            ProgressModel& u = c.Model.UpdateProgress;
            u.SetState(ProgressState::Working);
            u.Title.clear();
            u.Detail.clear();
        });
    });
}

template void EditionController::HookHandlers(PatchFacade&);
template void EditionController::HookHandlers(InstallerFacade&);

void EditionController::ReportFailure(const LocalizableText& title, const LocalizableText& text, const std::string& message) {
    Post([title, text](EditionController& c) {
        ProgressModel& u = c.Model.UpdateProgress;
        u.SetState(ProgressState::Failed);
        u.Title = title;
        u.Detail = text;
    });
    const std::string shown = text.Resolve();
    Log(title.Resolve() + std::string(EditionTexts::LogSeparator) + shown);
    if (!message.empty() && message != shown) Log(message);
}

std::optional<bool> EditionController::CheckForUpdate() {
    try {
        const bool update = patcher_->HasUpdate();
        if (!workerFailure_) return update;
    } catch (const std::exception& e) {
        // For example an installed version that is not a version.
        ReportFailure(LocalizableText::Of(EditionTexts::UpdateFailedTitle), e.what(), {});
    }
    return std::nullopt;
}

void EditionController::BeginUpdateCheck() {
    StartWorker([](EditionController& self) -> WorkerEnd {
        const std::optional<bool> update = self.CheckForUpdate();
        return [update](EditionController& c) {
            // A check that failed is not an edition without updates: the installed version can
            // be played, and the check can be made again.
            if (!update)
                c.Model.SetState(EditionState::Ready, EditionTexts::UpdateCheckFailed);
            else
                c.Model.SetState(*update ? EditionState::UpdateAvailable : EditionState::Ready);
        };
    });
}

void EditionController::StartUpdateCheck() {
    if (UpdateRunning() || InstallRunning() || !config_) return;
    DetermineState();
}

void EditionController::StartUpdate() {
    if (UpdateRunning() || InstallRunning() || !config_) return;
    const bool applyPatches = ApplyPatches;
    // At the press, not once the worker runs: no frame after it shows what the update replaces.
    MarkUpdating();
    StartWorker([applyPatches](EditionController& self) { return self.RunUpdateJob(applyPatches); });
}

void EditionController::StartWorker(std::function<WorkerEnd(EditionController&)> work) {
    std::weak_ptr<EditionController> weak = SharedSelf();
    updateWorker_ = ThreadingHost::CreateThread([weak, work = std::move(work)] {
        // Held for the work, so that the configuration and the facades outlive it.
        auto self = weak.lock();
        if (!self) return;
        self->workerFailure_.reset();
        WorkerEnd end = work(*self);
        // Posted last: once it has run, the worker no longer reads the configuration. The card
        // changes in the same step, so that it never offers what the busy worker would refuse.
        self->Post([end = std::move(end)](EditionController& c) {
            c.workerBusy_ = false;
            end(c);
        });
    });
    workerBusy_ = true;
}

void EditionController::RunPatch() { patcher_->Run(); }

EditionController::WorkerEnd EditionController::RunUpdateJob(bool applyPatches) {
    if (applyPatches) {
        try {
            // Folders the update cannot write are found before anything is downloaded.
            RequireWritableFolders(Writer::Update);
            RunPatch();
        } catch (const std::exception& e) {
            // The run leaves its failures as notices; one that escapes still ends the update
            // visibly, with the installation as the patch engine left it.
            ReportFailure(LocalizableText::Of(EditionTexts::UpdateFailedTitle), e.what(), {});
            if (!workerFailure_) workerFailure_ = CauseOf(e);
        }
    }
    const std::string_view failureKey = UpdateFailureKey(workerFailure_.value_or(FailureCause::Other));
    // The main thread reads the configuration's paths; they are re-derived there, now that the
    // run no longer reads them.
    return [failureKey](EditionController& c) {
        if (!c.FixedRootFolder) c.ApplySettings(true);
        if (c.Model.State() != EditionState::Updating) return;
        // A failed run leaves an installed version: it can be played, updated again or uninstalled.
        if (c.Model.UpdateProgress.State() == ProgressState::Failed) {
            c.Model.SetState(EditionState::UpdateAvailable, c.UnlessMixed(failureKey));
        } else if (c.Model.UpdateProgress.State() == ProgressState::Idle) {
            c.WriteShortcut();  // removed while an interrupted update had left the edition mixed
            c.Model.SetState(EditionState::Ready);
        }
    };
}

void EditionController::MarkUpdating() {
    // The bars are reset before the card hears of the update, so that it never shows them with
    // what the last update left.
    Model.UpdateProgress.Begin(ProgressState::Working);
    Model.SetState(EditionState::Updating);
}

}  // namespace launchercore
