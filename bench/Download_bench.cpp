// Downloads one large file from nginx on loopback with ResumableDownloader (default buffer size)
// and with the curl tool, alternating, in the same run. Reports each one's best throughput and
// the ratio ours / curl's (aim: 0.8 or more). Usage: Download_bench [mebibytes] [rounds]
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/installation/ResumableDownloader.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Content does not matter to the transfer (nginx sends it as it is): one varied block, repeated.
void MakeFile(const fs::path& file, int mebibytes) {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int m = 0; m < mebibytes; ++m) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

template <typename F>
double Seconds(F&& run) {
    auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int mebibytes = argc > 1 ? std::atoi(argv[1]) : 512;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    launchercore::DeploymentConfig::SetCurrent(launchercore::DeploymentConfig{});

    testsupport::TempDir served("lc-bench-served"), target("lc-bench-target");
    MakeFile(served / "large.bin", mebibytes);
    testsupport::NginxServer server({.Root = served.Path()});
    std::string url = server.BaseUrl() + "large.bin";
    fs::path ours = target / "large.bin", theirs = target / "curl.bin";

    launchercore::ResumableDownloader downloader(launchercore::DownloadSettings{});
    double bestOurs = 1e9, bestCurl = 1e9;
    for (int round = 0; round < rounds; ++round) {
        fs::remove(ours);
        bestOurs = std::min(bestOurs, Seconds([&] { downloader.Download(url, target.Path().string()); }));
        fs::remove(theirs);
        std::string command = "curl -s -f -o '" + theirs.string() + "' '" + url + "'";
        bestCurl = std::min(bestCurl, Seconds([&] {
                                if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
                            }));
        if (fs::file_size(ours) != fs::file_size(theirs)) throw std::runtime_error("the two downloads differ in size");
    }
    double size = static_cast<double>(mebibytes);
    std::printf("download of %d MiB from nginx on loopback, best of %d rounds\n", mebibytes, rounds);
    std::printf("ResumableDownloader (buffer 8192): %8.1f MiB/s\n", size / bestOurs);
    std::printf("curl                             : %8.1f MiB/s\n", size / bestCurl);
    std::printf("throughput ratio ours/curl       : %8.2f\n", bestCurl / bestOurs);
    return 0;
}
