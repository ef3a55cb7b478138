/*
 * Passes calls on to the one PatchBuilder it owns and swaps that builder's callbacks, adding no
 * state or error handling of its own. Callbacks can be set only once the constructor has returned,
 * and should be in place before an operation starts, since the builder reports on the calling
 * thread while it works.
 */
#include "launchercore/publishing/PatchBuilderFacade.h"

#include "launchercore/foundation/ArchiveTool.h"

namespace launchercore {
namespace {

// An empty handler stands for "none": the member goes back to its no-op.
template <typename Notification>
void Replace(Notification& member, typename Notification::Handler handler) {
    // The reset comes first so that the old handler is gone even when the new one is empty,
    // whatever Set does with an empty handler.
    member = Notification();
    member.Set(std::move(handler));
}

}  // namespace

// The builder prepares its folders during this call, before a caller can set any callback through
// the facade.
PatchBuilderFacade::PatchBuilderFacade(InstallConfig& config)
    : builder_(std::make_unique<PatchBuilder>(config, true)) {}

// Like the other setters, this replaces the handler instead of adding one. The parameter type is
// taken from the builder's member, so a changed notification signature carries over to the setter.
void PatchBuilderFacade::SetFileFinished(Handler<decltype(PatchBuilder::FileFinished)> handler) {
    Replace(builder_->FileFinished, std::move(handler));
}
void PatchBuilderFacade::SetFileStarted(Handler<decltype(PatchBuilder::FileStarted)> handler) {
    Replace(builder_->FileStarted, std::move(handler));
}
void PatchBuilderFacade::SetOperationStarted(Handler<decltype(PatchBuilder::OperationStarted)> handler) {
    Replace(builder_->OperationStarted, std::move(handler));
}
void PatchBuilderFacade::SetOperationFinished(Handler<decltype(PatchBuilder::OperationFinished)> handler) {
    Replace(builder_->OperationFinished, std::move(handler));
}
void PatchBuilderFacade::SetStatus(Handler<decltype(PatchBuilder::Status)> handler) {
    Replace(builder_->Status, std::move(handler));
}
// The handler receives a null exception pointer when the builder refuses something itself, and may
// be called more than once for one failure.
void PatchBuilderFacade::SetError(Handler<decltype(PatchBuilder::Error)> handler) {
    Replace(builder_->Error, std::move(handler));
}
void PatchBuilderFacade::SetFault(Handler<decltype(PatchBuilder::Fault)> handler) {
    Replace(builder_->Fault, std::move(handler));
}
void PatchBuilderFacade::SetOverallRange(Handler<decltype(PatchBuilder::OverallRange)> handler) {
    Replace(builder_->OverallRange, std::move(handler));
}
void PatchBuilderFacade::SetStepRange(Handler<decltype(PatchBuilder::StepRange)> handler) {
    Replace(builder_->StepRange, std::move(handler));
}
void PatchBuilderFacade::SetOverallAdvance(Handler<decltype(PatchBuilder::OverallAdvance)> handler) {
    Replace(builder_->OverallAdvance, std::move(handler));
}
void PatchBuilderFacade::SetStepAdvance(Handler<decltype(PatchBuilder::StepAdvance)> handler) {
    Replace(builder_->StepAdvance, std::move(handler));
}

// Exceptions reach the caller as well as the Error callback, so a handler does not replace a try
// block.
void PatchBuilderFacade::PublishVersion(const std::string& versionText) { builder_->PublishVersion(versionText); }
void PatchBuilderFacade::BuildPatch(const std::string& from, const std::string& to, PatchArchiveKind kind) {
    builder_->BuildPatch(from, to, kind);
}
std::string PatchBuilderFacade::GetLatestVersion() { return builder_->GetLatestVersion(); }
// May answer from the list loaded earlier, while GetLatestVersion above always rereads the store.
std::vector<std::string> PatchBuilderFacade::GetVersions() { return builder_->GetVersions(); }
std::vector<std::string> PatchBuilderFacade::ListBuiltPatches() { return builder_->ListBuiltPatches(); }
// Returns a copy, unlike the builder's own method, so later loads do not change what the caller
// holds.
std::vector<std::string> PatchBuilderFacade::LoadVersions() { return builder_->LoadVersions(); }

// Works without the builder: it raises none of the callbacks and adds nothing to the patch list.
void PatchBuilderFacade::CompressFolder(const std::filesystem::path& sourceFolder,
                                        const std::filesystem::path& archivePath, PatchArchiveKind kind) {
    ArchiveTool::Compress(sourceFolder, archivePath, kind);
}

}  // namespace launchercore
