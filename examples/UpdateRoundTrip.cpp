// The update path end to end on the embedded sample edition:
//   1. a publisher publishes every sample version and builds a patch for each step;
//   2. the publisher's output folder is served over HTTPS (the script runs nginx with a CA of
//      its own, whose certificate is passed here);
//   3. a launcher installation of the oldest version is brought to the newest one by the patch
//      engine, with its progress drawn in the terminal;
//   4. the installed edition folder is compared with the newest stored version, file by file,
//      executable bits included.
// Usage: update_roundtrip <work folder> <patch base address ending in '/'> <CA file> <resources folder>
// The work folder holds "publisher/" and "launcher/" (and the player's per-user folders of this
// run); the address must serve <work folder>/publisher/PatchOutput; the resources folder holds the
// localized texts of the patch engine.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/Application.h"
#include "engine/Resources.h"
#include "examples/ConsoleProgressBar.h"
#include "examples/SampleEdition.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/installation/PatchFacade.h"
#include "launchercore/publishing/PatchBuilder.h"
#include "launchercore/publishing/PatchBuilderFacade.h"

namespace {

namespace fs = std::filesystem;
using namespace launchercore;

// Relative path -> content and whether the owner may execute it.
std::map<std::string, std::pair<std::string, bool>> Snapshot(const fs::path& folder) {
    std::map<std::string, std::pair<std::string, bool>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const bool executable = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        files[entry.path().lexically_relative(folder).generic_string()] = {FileSystemUtil::ReadAllText(entry.path()), executable};
    }
    return files;
}

// Prints every difference; true when there is none.
bool SameTree(const fs::path& expected, const fs::path& actual) {
    const auto want = Snapshot(expected);
    const auto have = Snapshot(actual);
    bool same = true;
    for (const auto& [rel, file] : want) {
        auto found = have.find(rel);
        if (found == have.end()) {
            std::printf("  missing:   %s\n", rel.c_str());
            same = false;
        } else if (found->second.first != file.first) {
            std::printf("  different: %s\n", rel.c_str());
            same = false;
        } else if (found->second.second != file.second) {
            std::printf("  exec bit:  %s\n", rel.c_str());
            same = false;
        }
    }
    for (const auto& [rel, file] : have) {
        if (!want.contains(rel)) {
            std::printf("  extra:     %s\n", rel.c_str());
            same = false;
        }
    }
    return same;
}

void Publish(const fs::path& work) {
    engine::Application::SetDataPath(work / "publisher" / "data");
    InstallConfig config("Tavrin");
    PatchBuilderFacade publisher(config);
    publisher.SetError([](const std::string& title, const std::string& text, const std::exception* error) {
        std::printf("  %s: %s%s%s\n", title.c_str(), text.c_str(), error ? ": " : "", error ? error->what() : "");
    });
    publisher.SetOperationFinished([](const std::string& text) { std::printf("  %s\n", text.c_str()); });

    const auto& versions = examples::SampleVersions();
    for (const std::string& version : versions) {
        examples::WriteSampleVersion(version, config.StagingFolder);
        publisher.PublishVersion(version);
    }
    // One patch per step, each in another archive kind.
    const PatchArchiveKind kinds[] = {PatchArchiveKind::Zip, PatchArchiveKind::TarGz, PatchArchiveKind::Tar};
    for (size_t i = 0; i + 1 < versions.size(); ++i) publisher.BuildPatch(versions[i], versions[i + 1], kinds[i % 3]);
    std::printf("  patch list:\n%s", FileSystemUtil::ReadAllText(config.PatchOutputFolder / PatchBuilder::PatchListFileName).c_str());
}

// Installs the oldest stored version and updates it; answers the updated edition folder.
fs::path InstallAndUpdate(const fs::path& work, bool& reportedError) {
    const fs::path store = work / "publisher" / InstallConfig::VersionStoreFolderName;
    engine::Application::SetDataPath(work / "launcher" / "data");
    InstallConfig config("Tavrin");
    config.VersionFile = config.EditionVersionFile;  // as the edition controller points it
    const fs::path edition = config.RootFolder / config.EditionFolderName;
    const std::string oldest = examples::SampleVersions().front();
    FileSystemUtil::CopyDirectory(store / oldest / config.EditionFolderName, edition, config);

    PatchFacade updater(config);
    std::printf("  installed version: %s\n", updater.InstalledVersion().value_or("none").c_str());
    examples::ConsoleProgressBar bar;
    updater.SetOverallRange([&](int32_t, int32_t total) { bar.OverallRange(total); });
    updater.SetOverallAdvance([&] { bar.OverallAdvance(); });
    updater.SetStepRange([&](int32_t, int32_t total) { bar.StepRange(total); });
    updater.SetStepAdvance([&] { bar.StepAdvance(); });
    updater.SetDownloadProgress([&](int64_t, int64_t, int32_t percent) { bar.StepPercent(percent); });
    updater.SetStatus([&](const std::string& title, const std::string& text) { bar.Status(title, text); });
    updater.SetError([&](const std::string& title, const std::string& text, const std::exception& error) {
        bar.Finish();
        std::printf("  %s: %s: %s\n", title.c_str(), text.c_str(), error.what());
        reportedError = true;
    });
    updater.SetOperationFinished([&](const std::string& text) {
        bar.Finish();
        std::printf("  %s\n", text.c_str());
    });
    updater.Run();
    bar.Finish();
    std::printf("  installed version: %s\n", updater.InstalledVersion().value_or("none").c_str());
    return edition;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <work folder> <patch base address> <CA file> <resources folder>\n", argv[0]);
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const std::string baseUrl = argv[2];
    try {
        // Nothing of this run lands in the user's own folders.
        engine::Application::SetPersistentDataPath(work / "persistent");
        engine::Application::SetTemporaryCachePath(work / "cache");
        engine::Resources::SetRoot(argv[4]);
        LocalizationManager::Instance();  // loads the texts the patch engine shows

        DeploymentConfig deployment = DeploymentConfig::Current();
        deployment.PatchBaseUrl = baseUrl;
        deployment.PatchListUrl = baseUrl + std::string(PatchBuilder::PatchListFileName);
        deployment.CaFile = argv[3];
        DeploymentConfig::SetCurrent(deployment);

        std::printf("Publishing %zu versions and their patches\n", examples::SampleVersions().size());
        Publish(work);
        std::printf("Installing %s and updating it from %s\n", examples::SampleVersions().front().c_str(),
                    baseUrl.c_str());
        bool reportedError = false;
        const fs::path edition = InstallAndUpdate(work, reportedError);

        const std::string newest = examples::SampleVersions().back();
        std::printf("Comparing the installation with version %s\n", newest.c_str());
        const fs::path expected =
            work / "publisher" / InstallConfig::VersionStoreFolderName / newest / edition.filename();
        if (reportedError || !SameTree(expected, edition)) {
            std::printf("FAILED: the installation differs from version %s\n", newest.c_str());
            return 1;
        }
        std::printf("OK: the installation equals version %s byte for byte\n", newest.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAILED: %s\n", e.what());
        return 1;
    }
}
