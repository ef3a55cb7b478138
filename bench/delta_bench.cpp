// Benchmarks of the binary delta library.
//
// Without arguments it runs Google Benchmark cases over generated files. With a command it
// performs one operation on given files, so that delta_bench.sh can time it beside rdiff and
// xdelta3 and read its peak memory:
//   delta_bench signature BASIS SIGNATURE
//   delta_bench delta SIGNATURE NEW DELTA [NEW-SHA1-BASE64]  (a known hash of the new file, as the
//                                                         patch builder passes from the version manifest)
//   delta_bench patch BASIS DELTA OUTPUT           (no verification)
//   delta_bench patch-verify BASIS DELTA OUTPUT
//   delta_bench measure COMMAND [ARGS...]        (prints "wall-seconds cpu-seconds peak-KiB")
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "bench/MeasureCommand.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/installation/delta/DeltaFiles.h"
#include "launchercore/installation/delta/FileStream.h"

using namespace launchercore;
using namespace launchercore::DeltaFiles;
namespace fs = std::filesystem;

namespace {

int runCommand(int argc, char** argv) {
    std::string command = argv[1];
    if (command == "measure" && argc > 2) return MeasureCommand(argv + 2);
    try {
        if (command == "signature" && argc == 4) {
            WriteSignature(argv[2], argv[3]);
        } else if (command == "delta" && (argc == 5 || argc == 6)) {
            const std::vector<std::uint8_t> known = argc == 6 ? HashUtil::DigestOfBase64(argv[5]) : std::vector<std::uint8_t>{};
            WriteDelta(argv[2], argv[3], argv[4], argc == 6 ? &known : nullptr);
        } else if ((command == "patch" || command == "patch-verify") && argc == 5) {
            ApplyDelta(argv[2], argv[3], argv[4], command == "patch-verify" ? OutputCheck::Verify : OutputCheck::None);
        } else {
            std::cerr << "usage: see the head of delta_bench.cpp\n";
            return 2;
        }
    } catch (const Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

// Files for the in-process cases: a random basis and a copy with a few small edits.
struct Files {
    fs::path dir;
    fs::path basis, edited, signature, delta, output;
    std::int64_t size = 64 << 20;

    Files() {
        dir = fs::temp_directory_path() / ("delta_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        basis = dir / "basis";
        edited = dir / "edited";
        signature = dir / "signature";
        delta = dir / "delta";
        output = dir / "output";
        std::mt19937_64 random(42);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t v = random();
            std::memcpy(&bytes[i], &v, 8);
        }
        write(basis, bytes);
        for (std::size_t at = 1000; at < bytes.size(); at += 1 << 20) bytes[at] ^= 0x5A;
        write(edited, bytes);
        WriteSignature(basis, signature);
        WriteDelta(signature, edited, delta);
    }
    ~Files() { fs::remove_all(dir); }
    static void write(const fs::path& file, const std::string& bytes) {
        FileStream out = FileStream::Create(file);
        out.Write(bytes.data(), bytes.size());
        out.Close();
    }
};

Files& files() {
    static Files instance;
    return instance;
}

void BM_Signature(benchmark::State& state) {
    for (auto _ : state) WriteSignature(files().basis, files().signature);
    state.SetBytesProcessed(state.iterations() * files().size);
}
BENCHMARK(BM_Signature)->Unit(benchmark::kMillisecond);

void BM_DeltaOfEditedFile(benchmark::State& state) {
    for (auto _ : state) WriteDelta(files().signature, files().edited, files().delta);
    state.SetBytesProcessed(state.iterations() * files().size);
}
BENCHMARK(BM_DeltaOfEditedFile)->Unit(benchmark::kMillisecond);

void BM_Patch(benchmark::State& state) {
        for (auto _ : state) {
        ApplyDelta(files().basis, files().delta, files().output, state.range(0) != 0 ? OutputCheck::Verify : OutputCheck::None);
    }
    state.SetBytesProcessed(state.iterations() * files().size);
}
BENCHMARK(BM_Patch)->Arg(0)->Arg(1)->ArgName("verify")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '-') return runCommand(argc, argv);
    benchmark::Initialize(&argc, argv);
    files();  // made before the clock runs
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
