// The extraction of an edition package of many small files by the launcher (ZipExtractJob: the
// whole package checked first, extracted aside, flushed once and moved into place) against
// bsdtar -x followed by sync, on the same package in the same run. Before each timed run both
// outputs are removed and the disk synced; the two sides take turns. Reports the best time of
// each with the machine's load at that moment, and the ratio launcher / bsdtar (aim: at most 2).
// Usage: PackageExtract_bench [entries] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/MachineLoad.h"
#include "launchercore/app/ZipExtractJob.h"
#include "launchercore/foundation/ArchiveTool.h"
#include "tests/support/TempDir.h"

namespace {

using namespace launchercore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string Edition = "CorvessaBench";

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// An edition of `entries` files of 64 bytes to 4 KiB in folders of 100, packed as the publisher
// packs a package.
fs::path MakePackage(const fs::path& work, int entries) {
    const fs::path source = work / "source";
    std::mt19937 random(31);
    std::string bytes;
    for (int i = 0; i < entries - 1; ++i) {
        bytes.resize(64 + random() % 4032);
        for (char& c : bytes) c = static_cast<char>('a' + random() % 16);
        const fs::path file = source / Edition / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".bin");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::ofstream(source / Edition / "version.dat") << "1.0";
    const fs::path package = work / "package.zip";
    ArchiveTool::Compress(source, package, PatchArchiveKind::Zip);
    fs::remove_all(source);
    return package;
}

struct Side {
    const char* name;
    Best best;
};

template <typename F>
void Timed(Side& side, const fs::path& output, F&& run) {
    fs::remove_all(output);
    fs::create_directories(output);
    Shell("sync");
    const auto start = Clock::now();
    run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!fs::exists(output / Edition / "version.dat")) throw std::runtime_error(std::string(side.name) + " extracted nothing");
    side.best.Take(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    testsupport::TempDir work("lc-bench-extract");
    std::printf("packing %d entries (load %s)\n", entries, MachineLoad().c_str());
    std::fflush(stdout);
    const fs::path package = MakePackage(work.Path(), entries);
    std::printf("package: %.1f MiB\n", static_cast<double>(fs::file_size(package)) / (1 << 20));

    Side launcher{"launcher"}, bsdtar{"bsdtar -x + sync"};
    const fs::path ours = work / "ours", peer = work / "peer";
    auto runOurs = [&] {
        Timed(launcher, ours, [&] {
            auto job = ZipExtractJob::Create(package, ours / Edition, "version.dat");
            job->Run();
            if (auto failure = job->Failure()) throw std::runtime_error("the extraction failed: " + failure->Text);
        });
    };
    auto runPeer = [&] {
        Timed(bsdtar, peer, [&] { Shell("bsdtar -x -f '" + package.string() + "' -C '" + peer.string() + "' && sync"); });
    };
    for (int round = 0; round < rounds; ++round) {
        // In turns, so neither side always runs after the other's write-back.
        if (round % 2 == 0) {
            runOurs();
            runPeer();
        } else {
            runPeer();
            runOurs();
        }
    }
    std::printf("extraction of %d entries, best of %d runs each\n", entries, rounds);
    for (const Side* side : {&launcher, &bsdtar}) {
        std::printf("%-18s: %8.3f s (load %s)\n", side->name, side->best.seconds, side->best.load.c_str());
    }
    std::printf("time ratio launcher / bsdtar : %8.2f (aim: 2 or less)\n", launcher.best.seconds / bsdtar.best.seconds);
    std::fflush(stdout);  // before the many files of the run are deleted
    fs::remove_all(ours);
    fs::remove_all(peer);
    return 0;
}
