// File SHA-1 of HashUtil against sha1sum on the same file, measured in the same run. The
// counter "time_ratio" is our time divided by sha1sum's (below 1: faster than the peer).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/HashUtil.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Puts the file in a fresh directory of its own; the caller must remove the returned path's
// parent, not just the file.
fs::path MakeFile(int64_t mebibytes) {
    std::string pattern = (fs::temp_directory_path() / "hash-bench-XXXXXX").string();
    // mkdtemp writes the chosen name into pattern itself, so pattern names the real directory only
    // after this call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    fs::path file = fs::path(pattern) / "data.bin";
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    // The state must not start at zero, since shifts and xors would keep it there; it carries on
    // from block to block, so the blocks differ.
    uint64_t x = 88172645463325252ull;
    for (int64_t m = 0; m < mebibytes; ++m) {
        for (char& c : block) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            c = static_cast<char>(x);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return file;
}

// sha1sum's hex digest as our hash text, so the two results can be compared.
std::string Sha1sum(const fs::path& file) {
    std::string command = "sha1sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run sha1sum");
    char hex[41] = {};
    // Takes just the 40 hex digits; the file name that sha1sum prints after them is left unread.
    size_t n = std::fread(hex, 1, 40, pipe);
    if (::pclose(pipe) != 0 || n != 40) throw std::runtime_error("sha1sum failed");
    std::vector<uint8_t> digest;
    for (int i = 0; i < 40; i += 2) digest.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    std::string text = launchercore::Base64::Encode(digest);
    // 20 digest bytes make 28 Base64 characters, the last one "=" padding; keeping 27 drops it.
    return text.substr(0, 27);
}

// The peer's time includes starting the shell and sha1sum and converting the digest, as all of
// that happens inside Sha1sum.
void BM_Sha1FileAgainstSha1sum(benchmark::State& state) {
    fs::path file = MakeFile(state.range(0));
    // Both read the file once first, so both measure hashing from the page cache.
    if (launchercore::HashUtil::Sha1FileBase64(file) != Sha1sum(file)) {
        state.SkipWithError("HashUtil and sha1sum disagree");
        fs::remove_all(file.parent_path());
        return;
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(launchercore::HashUtil::Sha1FileBase64(file));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(Sha1sum(file));
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
        // Hands the library our share alone, so the peer's run does not count in the reported
        // time; UseManualTime below relies on this call.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    double mebibytes = static_cast<double>(state.range(0)) * static_cast<double>(state.iterations());
    state.counters["ours_MiB/s"] = mebibytes / ours;
    state.counters["sha1sum_MiB/s"] = mebibytes / peer;
    state.counters["time_ratio"] = ours / peer;
    // The product is taken before the shift: 256 MiB * 5 iterations = 1280, and 1280 << 20 is
    // 1342177280 bytes.
    state.SetBytesProcessed(state.range(0) * state.iterations() << 20);
    fs::remove_all(file.parent_path());
}

}  // namespace

// Arg is the file size in MiB, read back through state.range(0).
BENCHMARK(BM_Sha1FileAgainstSha1sum)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
