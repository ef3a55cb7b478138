// The extraction of an edition package of many small files by the launcher (ZipExtractJob: the
// whole package checked first, extracted aside, flushed once and moved into place) against
// bsdtar -x followed by sync, on the same package in the same run. Before each timed run both
// outputs are removed and the disk synced; the two sides take turns. Each side runs as a process
// of its own, so that its peak memory can be read beside the other's. Reports the best time of
// each with the machine's load at that moment, the largest peak memory of each, and the time
// ratio launcher / bsdtar (aim: at most 2).
// Usage: PackageExtract_bench [entries] [rounds]
//        PackageExtract_bench --extract PACKAGE EDITION_FOLDER   (the launcher's side, once)
//        PackageExtract_bench --measure COMMAND [ARGS...]        (see MeasureCommand)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/MachineLoad.h"
#include "bench/MeasureCommand.h"
#include "launchercore/app/ZipExtractJob.h"
#include "launchercore/foundation/ArchiveTool.h"
#include "tests/support/TempDir.h"

namespace {

using namespace launchercore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string Edition = "CorvessaBench";

int ExtractOnce(const fs::path& package, const fs::path& editionFolder) {
    auto job = ZipExtractJob::Create(package, editionFolder, "version.dat");
    job->Run();
    if (auto failure = job->Failure()) {
        std::fprintf(stderr, "the extraction failed: %s\n", failure->Text.c_str());
        return 1;
    }
    return 0;
}

struct Measured {
    double seconds;
    double peakMiB;
};

// Runs a command through `--measure`, in a process of its own that this large one does not weigh on.
Measured RunMeasured(const std::vector<std::string>& command) {
    std::string line = "'" + fs::read_symlink("/proc/self/exe").string() + "' --measure";
    for (const std::string& word : command) line += " '" + word + "'";
    FILE* out = ::popen(line.c_str(), "r");
    if (!out) throw std::runtime_error("cannot run: " + line);
    double seconds = 0, cpu = 0;
    long kib = 0;
    const bool read = std::fscanf(out, "%lf %lf %ld", &seconds, &cpu, &kib) == 3;
    if (::pclose(out) != 0 || !read) throw std::runtime_error("failed: " + line);
    return {seconds, static_cast<double>(kib) / 1024};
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
    double peakMiB = 0;
};

template <typename F>
void Timed(Side& side, const fs::path& output, F&& run) {
    fs::remove_all(output);
    fs::create_directories(output);
    ::sync();
    const Measured measured = run();
    if (!fs::exists(output / Edition / "version.dat")) throw std::runtime_error(std::string(side.name) + " extracted nothing");
    side.best.Take(measured.seconds);
    side.peakMiB = std::max(side.peakMiB, measured.peakMiB);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) return MeasureCommand(argv + 2);
    if (argc == 4 && std::strcmp(argv[1], "--extract") == 0) return ExtractOnce(argv[2], argv[3]);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    testsupport::TempDir work("lc-bench-extract");
    std::printf("packing %d entries (load %s)\n", entries, MachineLoad().c_str());
    std::fflush(stdout);
    const fs::path package = MakePackage(work.Path(), entries);
    std::printf("package: %.1f MiB\n", static_cast<double>(fs::file_size(package)) / (1 << 20));

    Side launcher{"launcher"}, bsdtar{"bsdtar -x + sync"};
    const fs::path ours = work / "ours", peer = work / "peer";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto runOurs = [&] {
        Timed(launcher, ours, [&] { return RunMeasured({self, "--extract", package.string(), (ours / Edition).string()}); });
    };
    auto runPeer = [&] {
        Timed(bsdtar, peer, [&] {
            Measured measured = RunMeasured({"bsdtar", "-x", "-f", package.string(), "-C", peer.string()});
            const auto start = Clock::now();
            ::sync();
            measured.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            return measured;
        });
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
    const double floorMiB = RunMeasured({"true"}).peakMiB;
    std::printf("extraction of %d entries, best time of %d runs each, largest peak memory\n", entries, rounds);
    for (const Side* side : {&launcher, &bsdtar}) {
        std::printf("%-18s: %8.3f s (load %s), peak %6.1f MiB\n", side->name, side->best.seconds, side->best.load.c_str(),
                    side->peakMiB);
    }
    std::printf("peak of the measuring process alone: %.1f MiB (neither side is measured below it)\n", floorMiB);
    std::printf("time ratio launcher / bsdtar : %8.2f (aim: 2 or less)\n", launcher.best.seconds / bsdtar.best.seconds);
    std::printf("peak memory ratio launcher / bsdtar : %8.2f\n", launcher.peakMiB / bsdtar.peakMiB);
    std::fflush(stdout);  // before the many files of the run are deleted
    fs::remove_all(ours);
    fs::remove_all(peer);
    return 0;
}
