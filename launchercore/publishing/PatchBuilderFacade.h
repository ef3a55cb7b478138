#pragma once
// The entry point of the publishing tool: owns one PatchBuilder over an install configuration
// (creating the publisher folders), forwards its operations unchanged and lets the caller
// replace each of its callbacks. Setting an empty callback restores the builder's no-op.
#include <memory>
#include <string>
#include <vector>

#include "launchercore/publishing/PatchBuilder.h"

namespace launchercore {

class PatchBuilderFacade {
public:
    template <typename Notification>
    using Handler = typename Notification::Handler;

    explicit PatchBuilderFacade(InstallConfig& config);

    void SetFileFinished(Handler<decltype(PatchBuilder::FileFinished)> handler);
    void SetFileStarted(Handler<decltype(PatchBuilder::FileStarted)> handler);
    void SetOperationStarted(Handler<decltype(PatchBuilder::OperationStarted)> handler);
    void SetOperationFinished(Handler<decltype(PatchBuilder::OperationFinished)> handler);
    void SetStatus(Handler<decltype(PatchBuilder::Status)> handler);
    void SetError(Handler<decltype(PatchBuilder::Error)> handler);
    void SetFault(Handler<decltype(PatchBuilder::Fault)> handler);
    void SetOverallRange(Handler<decltype(PatchBuilder::OverallRange)> handler);
    void SetStepRange(Handler<decltype(PatchBuilder::StepRange)> handler);
    void SetOverallAdvance(Handler<decltype(PatchBuilder::OverallAdvance)> handler);
    void SetStepAdvance(Handler<decltype(PatchBuilder::StepAdvance)> handler);

    void PublishVersion(const std::string& versionText);
    void BuildPatch(const std::string& from, const std::string& to, PatchArchiveKind kind);
    std::string GetLatestVersion();
    std::vector<std::string> GetVersions();
    std::vector<std::string> ListBuiltPatches();
    std::vector<std::string> LoadVersions();

    // Packs the folder into an archive of the given kind; an unknown kind writes nothing.
    static void CompressFolder(const std::filesystem::path& sourceFolder, const std::filesystem::path& archivePath,
                               PatchArchiveKind kind);

    PatchBuilder& Builder() { return *builder_; }

private:
    std::unique_ptr<PatchBuilder> builder_;
};

}  // namespace launchercore
