// Start-up of the launcher against the machine's floor, in one run, in a private Xvfb with
// software OpenGL (Mesa's llvmpipe): the time from exec to the first drawn frame and the peak
// resident memory, for the launcher and for a minimal SDL2 + OpenGL program that shows a
// window with one drawn frame (startup-floor). Both show their window only once the first
// frame is drawn, so the moment the window is mapped is the first frame; the peak memory is
// read a second later (the first screen has settled).
//
// Goal: the launcher's first frame within 1.5 x the floor's + 150 ms, its peak memory within
// the floor's + 60 MiB. Usage: Startup_bench [rounds]; prints the medians and whether the goal
// holds (exit code 1 when it does not).
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Start {
    double firstFrameMs;
    double peakMiB;
};

// VmHWM of the process, in MiB.
double PeakMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    throw std::runtime_error("no VmHWM for the process");
}

class MapWatch {
public:
    explicit MapWatch(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (!display_) throw std::runtime_error("cannot open the display " + name);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, True);
    }
    ~MapWatch() { XCloseDisplay(display_); }

    // Waits for a top-level window to be mapped; false when the time is up.
    bool WaitForMap(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == MapNotify && !e.xmap.override_redirect) return true;
            }
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return false;
    }

private:
    ::Display* display_;
};

Start Measure(MapWatch& display, const std::vector<std::string>& command, const std::vector<std::string>& env) {
    std::vector<std::string> all(env);
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (auto& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args(command);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t quiet;  // the programs' log lines are not the benchmark's output
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    auto started = Clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0) throw std::runtime_error("cannot start " + command[0]);
    bool mapped = display.WaitForMap(started + std::chrono::seconds(60));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double peak = mapped && waitpid(pid, nullptr, WNOHANG) == 0 ? PeakMiB(pid) : 0;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!mapped || peak == 0) throw std::runtime_error(command[0] + " showed no window");
    return {ms, peak};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testsupport::Xvfb xvfb("1920x1080x24");
    if (!xvfb.Running()) {
        std::fprintf(stderr, "Startup_bench: %s\n", xvfb.Problem().c_str());
        return 1;
    }
    testsupport::TempDir home("startup-bench");
    const std::string h = home.Path().string();
    const std::vector<std::string> env = {"DISPLAY=" + xvfb.Display(), "LIBGL_ALWAYS_SOFTWARE=1", "HOME=" + h,
                                          "XDG_DATA_HOME=" + h + "/data", "XDG_CACHE_HOME=" + h + "/cache",
                                          "XDG_STATE_HOME=" + h + "/state", "XDG_CONFIG_HOME=" + h + "/config"};
    MapWatch display(xvfb.Display());
    std::vector<double> floorMs, floorMiB, launcherMs, launcherMiB;
    for (int round = 0; round < rounds; ++round) {
        Start floor = Measure(display, {STARTUP_FLOOR_EXE}, env);
        Start launcher = Measure(display, {LAUNCHER_EXE, "--data-folder", h + "/launcher/data"}, env);
        floorMs.push_back(floor.firstFrameMs), floorMiB.push_back(floor.peakMiB);
        launcherMs.push_back(launcher.firstFrameMs), launcherMiB.push_back(launcher.peakMiB);
    }
    const double fMs = Median(floorMs), fMiB = Median(floorMiB), lMs = Median(launcherMs), lMiB = Median(launcherMiB);
    const bool timeMet = lMs <= 1.5 * fMs + 150, memoryMet = lMiB <= fMiB + 60;
    std::printf("start-up under Xvfb with llvmpipe, median of %d rounds\n", rounds);
    std::printf("                    exec to first frame   peak memory\n");
    std::printf("floor (SDL2 + GL)   %10.0f ms        %8.1f MiB\n", fMs, fMiB);
    std::printf("launcher            %10.0f ms        %8.1f MiB\n", lMs, lMiB);
    std::printf("launcher / floor    %10.2f x         %+8.1f MiB\n", lMs / fMs, lMiB - fMiB);
    std::printf("goal: first frame <= 1.5 x floor + 150 ms (%.0f ms): %s\n", 1.5 * fMs + 150, timeMet ? "met" : "MISSED");
    std::printf("goal: peak memory <= floor + 60 MiB (%.1f MiB): %s\n", fMiB + 60, memoryMet ? "met" : "MISSED");
    return timeMet && memoryMet ? 0 : 1;
}
