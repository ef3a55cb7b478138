// One patch run of PatchEngine against the sum of its parts on the same package, measured in
// the same run: the download of the manifest and archive with the curl tool, the archive's check
// with sha1sum, the extraction with bsdtar, the application of every delta, each into a file of
// its own and checked, with the delta library alone, and one flush of the files that would be
// installed (the run makes them durable before it lets go of the originals; the flush is the
// same batched write-back and fsync the run uses); the two sides run in turns, each after a sync. The package
// changes every file of a version of many files (deltas), adds and removes some; served by
// nginx with TLS on loopback. Reports the best time of each and the ratio run / sum (aim: at
// most 1.2). Usage: PatchRun_bench [files] [kibibytes per file] [rounds]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/installation/PatchEngine.h"
#include "launchercore/installation/PatchFileOps.h"
#include "launchercore/installation/PatchInfo.h"
#include "launchercore/installation/delta/DeltaFiles.h"
#include "tests/installation/delta/DeltaFixtures.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace {

using namespace launchercore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string Edition = "CorvessaBench";

template <typename F>
double Seconds(F&& run) {
    auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 200;
    const size_t kibibytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 256;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    DeploymentConfig deployment = DeploymentConfig::Current();
    deployment.CaFile = testsupport::TestCa::Instance().CaFile().string();
    DeploymentConfig::SetCurrent(deployment);
    const std::string pass = deployment.PassPhrase;

    testsupport::TempDir work("lc-bench-patch");
    engine::PlayerPrefs::SetFile(work / "prefs.json");
    engine::Resources::SetRoot(fs::path(LAUNCHER_SOURCE_DIR) / "resources");
    LocalizationManager::Instance().Load("en");
    const fs::path oldTree = work / "old" / Edition, newTree = work / "new" / Edition;
    const fs::path stage = work / "stage", served = work / "served";
    fs::create_directories(served);

    // Two versions: every file changed in a few places; some removed, some added.
    using testsupport::RandomBytes;
    using testsupport::WriteFile;
    std::mt19937 random(7);  // where the changes go
    std::string manifest;
    for (int i = 0; i < files; ++i) {
        const std::string name = "data/file" + std::to_string(i) + ".bin";
        std::string content = RandomBytes(kibibytes * 1024, static_cast<std::uint32_t>(i));
        WriteFile(oldTree / name, content);
        if (i % 20 == 19) {
            WriteFile(stage / Edition / (name + std::string(PatchEngine::DeleteMarkerSuffix)), "");
            continue;
        }
        for (int change = 0; change < 3; ++change) {
            content.replace(random() % (content.size() - 512), 512, RandomBytes(512, random()));
        }
        WriteFile(newTree / name, content);
        const fs::path delta = stage / Edition / (name + std::string(PatchEngine::DeltaSuffix));
        fs::create_directories(delta.parent_path());
        deltatest::WriteDelta(oldTree / name, newTree / name, delta);
        fs::remove(delta.string() + ".sig");
        manifest += Edition + "/" + name + ">" + HashUtil::Sha1FileBase64(newTree / name) + "\r\n";
    }
    for (int i = 0; i < files / 20; ++i) {
        WriteFile(stage / Edition / ("added/new" + std::to_string(i) + ".bin"), RandomBytes(kibibytes * 1024, random()));
    }
    WriteFile(oldTree / VersionFileName, StringCipher::Encrypt("1.0", pass) + "\r\n");
    WriteFile(stage / Edition / VersionFileName, StringCipher::Encrypt("1.1", pass) + "\r\n");

    PatchInfo info(VersionNumber::Parse("1.0"), VersionNumber::Parse("1.1"));
    const fs::path archive = served / info.ArchiveName();
    Shell("bsdtar -c -z --format ustar -f '" + archive.string() + "' -C '" + stage.string() + "' " + Edition);
    WriteFile(served / info.ManifestName(), StringCipher::Encrypt(manifest, pass));
    WriteFile(served / "patchlist.txt", "1.0>1.1>" + HashUtil::Sha1FileBase64(archive) + ">" +
                                            std::string(PatchArchiveKindName(PatchArchiveKind::TarGz)) + "\r\n");

    testsupport::NginxServer server({.Root = served, .Tls = true});
    const fs::path root = work / "root";
    engine::Application::SetDataPath(root / "data");
    InstallConfig config("Bench");
    config.EditionFolderName = Edition;
    config.VersionFile = root / Edition / VersionFileName;
    config.PatchListUrl = server.BaseUrl() + "patchlist.txt";
    config.PatchBaseUrl = server.BaseUrl();

    double bestRun = 1e9, bestParts = 1e9, bestDownload = 0, bestCheck = 0, bestExtract = 0, bestApply = 0, bestFlush = 0;
    const auto patchRun = [&] {
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(oldTree, root / Edition, fs::copy_options::recursive);
        Shell("sync");
        PatchEngine engine(config);
        std::string error;
        engine.Callbacks.Error.Set([&](const std::string&, const std::string&, const std::exception& e) { error = e.what(); });
        double run = Seconds([&] { engine.Run(); });
        if (!error.empty() || engine.ReadInstalledVersion() != "1.1") throw std::runtime_error("the patch run failed: " + error);
        bestRun = std::min(bestRun, run);
    };
    // The parts on the same package, alone: each delta into a file of its own, checked against
    // the hash its delta carries, as the run checks each patched file.
    const auto partsRun = [&] {
        const fs::path parts = work / "parts";
        fs::remove_all(parts);
        fs::create_directories(parts / "out");
        Shell("sync");
        const std::string curl = "curl -s -f --cacert '" + deployment.CaFile + "' -o '" + (parts / "a").string() + "' '" +
                                 server.BaseUrl() + info.ArchiveName() + "' -o '" + (parts / "m").string() + "' '" +
                                 server.BaseUrl() + info.ManifestName() + "'";
        double download = Seconds([&] { Shell(curl); });
        double check = Seconds([&] { Shell("sha1sum '" + (parts / "a").string() + "' > /dev/null"); });
        double extract = Seconds([&] { Shell("bsdtar -x -f '" + (parts / "a").string() + "' -C '" + (parts / "out").string() + "'"); });
        std::vector<fs::path> installed;  // what the run would install: patched and whole files
        double apply = Seconds([&] {
            for (const auto& entry : fs::recursive_directory_iterator(parts / "out")) {
                if (entry.path().extension() == PatchEngine::DeleteMarkerSuffix || !entry.is_regular_file()) continue;
                if (entry.path().extension() != PatchEngine::DeltaSuffix) {
                    installed.push_back(entry.path());
                    continue;
                }
                fs::path relative = entry.path().lexically_relative(parts / "out").replace_extension();
                installed.push_back(parts / "out" / relative);
                DeltaFiles::ApplyDelta(oldTree.parent_path() / relative, entry.path(), parts / "out" / relative);
            }
        });
        double flush = Seconds([&] { PatchFileOps::SyncWritten(installed, parts / "out"); });
        const double sum = download + check + extract + apply + flush;
        if (sum < bestParts) {
            bestParts = sum;
            bestDownload = download, bestCheck = check, bestExtract = extract, bestApply = apply, bestFlush = flush;
        }
    };
    for (int round = 0; round < rounds; ++round) {
        // In turns, so neither side always meets the other's write-back.
        if (round % 2 == 0) {
            patchRun();
            partsRun();
        } else {
            partsRun();
            patchRun();
        }
    }
    std::printf("patch of %d files of %zu KiB (deltas, added and removed files), best of %d rounds\n", files, kibibytes,
                rounds);
    std::printf("PatchEngine run                      : %8.3f s\n", bestRun);
    std::printf("parts: curl %.3f + sha1sum %.3f + bsdtar %.3f + deltas %.3f + flush %.3f = %8.3f s\n", bestDownload,
                bestCheck, bestExtract, bestApply, bestFlush, bestParts);
    std::printf("time ratio run / sum of parts        : %8.2f (aim: 1.2 or less)\n", bestRun / bestParts);
    return 0;
}
