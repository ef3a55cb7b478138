// Publishing a version of many small files against the shell's copy and hash of the same tree,
// in one run: PatchBuilder::PublishVersion (copy into the version store, version file, version
// list and manifest with every file's SHA-1, the flush, the emptied staging folder) against
// `cp -r` followed by `sha1sum` of every copied file. Each timed run writes to a new place, after
// the staging folder is refilled and the disk synced; the two sides take turns. Reports
// each side's best time with the machine's load at that moment, and the ratio (aim: at most 2).
// Usage: Publish_bench [files] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/MachineLoad.h"
#include "engine/Application.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/publishing/PatchBuilder.h"
#include "tests/support/TempDir.h"

namespace {

using namespace launchercore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

template <typename F>
double Seconds(F&& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    testsupport::TempDir work("lc-bench-publish");
    const fs::path source = work / "source";
    std::mt19937 random(5);
    size_t bytes = 0;
    for (int i = 0; i < files; ++i) {
        const fs::path file = source / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".dat");
        if (i % 100 == 0) fs::create_directories(file.parent_path());
        std::string content(256 + random() % 3840, '\0');
        for (char& c : content) c = static_cast<char>(random() & 0xFF);
        std::ofstream(file, std::ios::binary) << content;
        bytes += content.size();
    }
    engine::Application::SetDataPath(work / "publisher" / "data");
    InstallConfig config("Bench");

    // Each run writes to a place that does not exist yet (a new version, a new copy): deleting
    // tens of thousands of files between runs would cost more than the runs themselves.
    Best publish, peer;
    const auto publishRun = [&](int round) {
        PatchBuilder builder(config, true);
        Shell("cp -r '" + source.string() + "/.' '" + config.StagingFolder.string() + "' && sync");
        const std::string version = "1." + std::to_string(round);
        publish.Take(Seconds([&] { builder.PublishVersion(version); }));
        if (!fs::exists(config.VersionStoreFolder / version / config.EditionFolderName / "d0" / "f0.dat"))
            throw std::runtime_error("nothing was published");
    };
    const auto peerRun = [&](int round) {
        const fs::path copy = work / ("copy" + std::to_string(round));
        Shell("sync");
        peer.Take(Seconds([&] {
            Shell("cp -r '" + source.string() + "' '" + copy.string() + "' && cd '" + copy.string() +
                  "' && find . -type f -print0 | xargs -0 sha1sum > /dev/null");
        }));
    };
    for (int round = 0; round < rounds; ++round) {
        // In turns, so neither side always meets the other's write-back.
        if (round % 2 == 0) {
            publishRun(round);
            peerRun(round);
        } else {
            peerRun(round);
            publishRun(round);
        }
    }
    std::printf("publishing %d files (%.1f MB), best of %d rounds\n", files, static_cast<double>(bytes) / 1e6, rounds);
    std::printf("PatchBuilder::PublishVersion          : %8.3f s (load %s)\n", publish.seconds, publish.load.c_str());
    std::printf("cp -r + sha1sum                       : %8.3f s (load %s)\n", peer.seconds, peer.load.c_str());
    std::printf("time ratio publish / (cp + sha1sum)   : %8.2f (aim: 2 or less)\n", publish.seconds / peer.seconds);
    std::fflush(stdout);  // before the many files of the run are deleted
    return 0;
}
