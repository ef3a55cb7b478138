// Whether a patch run costs what the patch costs, not what the installation holds: the same
// patch (10 changed, 5 added and 5 removed files) applied to an installation of 1,000 files and
// to one of 50,000, in one run. Both versions are published and both patches built with the
// publisher; nginx serves them with TLS on loopback. Each round patches forward (1.0 to 1.1) and
// back again (1.1 to 1.0), both timed; the sizes take turns and every timed run starts after a
// sync. Reports each size's best run with the machine's load at that moment, and the ratio
// 50,000 / 1,000 (aim: at most 1.2).
// Usage: PatchScale_bench [rounds] [small files] [large files]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/installation/PatchEngine.h"
#include "bench/MachineLoad.h"
#include "launchercore/publishing/PatchBuilder.h"
#include "tests/installation/delta/DeltaFixtures.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace {

using namespace launchercore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string FileName(int i) { return "data/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin"; }

// One installation size: its two published versions, the two patch lists and an installation.
struct Setup {
    int files;
    fs::path root;
    std::unique_ptr<InstallConfig> engineConfig;
    Best best;
};

Setup Prepare(const fs::path& work, int files, const std::string& baseUrl, const fs::path& served) {
    Setup setup{files, work / "install"};
    const fs::path publisherData = work / "publisher" / "data";
    engine::Application::SetDataPath(publisherData);
    InstallConfig publisherConfig("Bench");
    PatchBuilder builder(publisherConfig, true);
    const fs::path staging = publisherConfig.StagingFolder;

    std::mt19937 random(static_cast<uint32_t>(files));
    std::vector<std::string> changed;
    fs::create_directories(served / (std::to_string(files) + "/"));
    for (int i = 0; i < files; ++i) {
        const bool big = i % (files / 10) == 0;  // the ten files the patch changes
        std::string content = testsupport::RandomBytes(big ? 64 * 1024 : 256 + random() % 3840, random());
        testsupport::WriteFile(staging / FileName(i), content);
        if (big) changed.push_back(FileName(i));
    }
    builder.PublishVersion("1.0");
    const fs::path v10 = publisherConfig.VersionStoreFolder / "1.0" / publisherConfig.EditionFolderName;
    fs::copy(v10, staging, fs::copy_options::recursive);
    for (const std::string& name : changed) {
        std::string content = testsupport::ReadFile(staging / name);
        content.replace(1000, 200, testsupport::RandomBytes(200, random()));
        content.replace(40000, 100, testsupport::RandomBytes(100, random()));
        fs::remove(staging / name);
        testsupport::WriteFile(staging / name, content);
    }
    for (int i = 0; i < 5; ++i) {
        fs::remove(staging / FileName(files / 10 * i + 1));
        testsupport::WriteFile(staging / ("added/new" + std::to_string(i) + ".bin"), testsupport::RandomBytes(2048, random()));
    }
    builder.PublishVersion("1.1");
    builder.BuildPatch("1.0", "1.1", PatchArchiveKind::TarGz);
    builder.BuildPatch("1.1", "1.0", PatchArchiveKind::TarGz);

    // Served from a folder per size; one list per direction: together they would lead back and
    // forth for ever.
    const std::string folder = std::to_string(files) + "/";
    for (const auto& entry : fs::directory_iterator(publisherConfig.PatchOutputFolder)) {
        if (entry.is_regular_file()) fs::copy_file(entry.path(), served / folder / entry.path().filename());
    }
    std::ifstream list(publisherConfig.PatchOutputFolder / PatchBuilder::PatchListFileName);
    for (std::string line; std::getline(list, line);) {
        testsupport::WriteFile(served / folder / (line.rfind("1.0>", 0) == 0 ? "forward.txt" : "back.txt"), line + "\n");
    }

    engine::Application::SetDataPath(setup.root / "data");
    setup.engineConfig = std::make_unique<InstallConfig>("Bench");
    InstallConfig& config = *setup.engineConfig;
    config.VersionFile = config.RootFolder / config.EditionFolderName / VersionFileName;
    config.PatchBaseUrl = baseUrl + folder;
    config.PatchListUrl = config.PatchBaseUrl + "forward.txt";
    fs::create_directories(config.RootFolder / config.EditionFolderName);
    fs::copy(v10, config.RootFolder / config.EditionFolderName, fs::copy_options::recursive);
    return setup;
}

void TimedRun(Setup& setup, const std::string& list, const std::string& expected) {
    InstallConfig& config = *setup.engineConfig;
    config.PatchListUrl = config.PatchBaseUrl + list;
    if (std::system("sync") != 0) throw std::runtime_error("sync failed");
    PatchEngine engine(config);
    std::string error;
    engine.Callbacks.Error.Set([&](const std::string&, const std::string&, const std::exception& e) { error = e.what(); });
    const auto start = Clock::now();
    engine.Run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!error.empty() || engine.ReadInstalledVersion() != expected) throw std::runtime_error("the patch run failed: " + error);
    setup.best.Take(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int smallFiles = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int largeFiles = argc > 3 ? std::atoi(argv[3]) : 50000;

    DeploymentConfig deployment = DeploymentConfig::Current();
    deployment.CaFile = testsupport::TestCa::Instance().CaFile().string();
    DeploymentConfig::SetCurrent(deployment);
    testsupport::TempDir work("lc-bench-scale");
    engine::PlayerPrefs::SetFile(work / "prefs.json");
    engine::Resources::SetRoot(fs::path(LAUNCHER_SOURCE_DIR) / "resources");
    LocalizationManager::Instance().Load("en");
    const fs::path served = work / "served";
    fs::create_directories(served);
    testsupport::NginxServer server({.Root = served, .Tls = true});

    std::printf("preparing installations of %d and %d files (load %s)\n", smallFiles, largeFiles, MachineLoad().c_str());
    std::fflush(stdout);
    std::vector<Setup> setups;
    setups.push_back(Prepare(work / "small", smallFiles, server.BaseUrl(), served));
    setups.push_back(Prepare(work / "large", largeFiles, server.BaseUrl(), served));

    for (int round = 0; round < rounds; ++round) {
        // In turns, so neither size always runs after the other's write-back.
        for (int k = 0; k < 2; ++k) {
            Setup& setup = setups[(round + k) % 2];
            TimedRun(setup, "forward.txt", "1.1");
            TimedRun(setup, "back.txt", "1.0");
        }
    }
    std::printf("patch of 10 changed, 5 added and 5 removed files, best of %d runs each\n", 2 * rounds);
    for (const Setup& setup : setups) {
        std::printf("installation of %6d files           : %8.3f s (load %s)\n", setup.files, setup.best.seconds,
                    setup.best.load.c_str());
    }
    std::printf("time ratio %d / %d files          : %8.2f (aim: 1.2 or less)\n", largeFiles, smallFiles,
                setups[1].best.seconds / setups[0].best.seconds);
    std::fflush(stdout);  // before the many files of the run are deleted
    return 0;
}
