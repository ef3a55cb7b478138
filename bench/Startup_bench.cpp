// Start-up of the launcher against the machine's floor, in one run, in a private Xvfb with
// software OpenGL (Mesa's llvmpipe). From exec, it times:
//   - the first visible frame of each side: the side's own window (checked by its title, class
//     and process) is mapped and the X server shows a frame drawn on it, read back from the
//     server (a window mapped blank, or drawn only while hidden, does not count);
//   - the launcher's usable screen: its window shows the screen it settles on with the
//     development settings, the sign-in form, taken from an untimed first run;
// and the peak resident memory a second after the last of them (the first screen has
// settled). The floor is startup-floor, a minimal SDL2 + OpenGL program that shows a window
// and draws one frame on it.
//
// Goal: the launcher's first visible frame within 1.5 x the floor's + 150 ms, its peak memory
// within the floor's + 60 MiB. Usage: Startup_bench [rounds]; prints the medians and whether
// the goal holds (exit code 1 when it does not, or when a side shows another window than its
// own, as the launcher's error box without deployment settings).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/MachineLoad.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Pixels = std::vector<uint32_t>;

// VmHWM of the process, in MiB.
double PeakMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    throw std::runtime_error("no VmHWM for the process");
}

// A program of one side: how it is started and the window it is meant to show.
struct Side {
    std::string name;
    std::vector<std::string> command;
    std::string title, windowClass;
};

// A started program; killed when the object goes away.
class Program {
public:
    Program(const std::vector<std::string>& command, const std::vector<std::string>& env)
        : name_(command[0]) {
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
        started_ = Clock::now();
        int rc = posix_spawn(&pid_, argv[0], &quiet, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&quiet);
        if (rc != 0) throw std::runtime_error("cannot start " + name_);
    }
    ~Program() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }
    double MsSinceStart() const {
        return std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    }
    // Throws when the program has ended.
    void CheckRunning() const {
        if (waitpid(pid_, nullptr, WNOHANG) != 0)
            throw std::runtime_error(name_ + " ended before it was timed");
    }

private:
    std::string name_;
    pid_t pid_ = -1;
    Clock::time_point started_;
};

// The private X server as the benchmark watches it: windows being mapped, and their pixels read
// back through shared memory.
class XScreen {
public:
    explicit XScreen(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (!display_) throw std::runtime_error("cannot open the display " + name);
        if (!XShmQueryExtension(display_)) throw std::runtime_error("the X server has no MIT-SHM");
        Window root = DefaultRootWindow(display_);
        XSelectInput(display_, root, SubstructureNotifyMask);
        // The pointer stays off the windows, so no hover changes what they show.
        XWarpPointer(display_, None, root, 0, 0, 0, 0, 0, 0);
        XSync(display_, True);
    }
    ~XScreen() {
        ReleaseImage();
        XCloseDisplay(display_);
    }

    // What an empty part of the screen shows: a window mapped before anything is drawn on it.
    uint32_t BlankPixel() {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, 1, 1, AllPlanes, ZPixmap);
        if (!image) throw std::runtime_error("cannot read the screen");
        auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return pixel;
    }

    // Waits for the next top-level window to be mapped and checks that it is the side's own.
    Window WaitForWindow(const Program& program, const Side& side, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type != MapNotify || e.xmap.override_redirect) continue;
                CheckWindow(e.xmap.window, program, side);
                return e.xmap.window;
            }
            program.CheckRunning();
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        throw std::runtime_error(side.name + " showed no window");
    }

    // The window's pixels (0xRRGGBB each), row by row.
    const Pixels& Grab(Window window) {
        XWindowAttributes at{};
        if (!XGetWindowAttributes(display_, window, &at)) throw std::runtime_error("the window went away");
        if (!image_ || image_->width != at.width || image_->height != at.height) {
            ReleaseImage();
            image_ =
                XShmCreateImage(display_, at.visual, at.depth, ZPixmap, nullptr, &shm_, at.width, at.height);
            if (!image_ || image_->bits_per_pixel != 32)
                throw std::runtime_error("cannot read the window as 32-bit pixels");
            shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height,
                                IPC_CREAT | 0600);
            shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
            shm_.readOnly = False;
            XShmAttach(display_, &shm_);
            XSync(display_, False);
            shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        }
        if (!XShmGetImage(display_, window, image_, 0, 0, AllPlanes))
            throw std::runtime_error("cannot read the window");
        pixels_.resize(static_cast<size_t>(image_->width) * image_->height);
        for (int y = 0; y < image_->height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image_->data + static_cast<size_t>(y) *
                                                                                   image_->bytes_per_line);
            for (int x = 0; x < image_->width; ++x)
                pixels_[static_cast<size_t>(y) * image_->width + x] = row[x] & 0xFFFFFF;
        }
        return pixels_;
    }

private:
    std::string Property(Window window, Atom property) {
        XTextProperty text{};
        std::string value;
        if (XGetTextProperty(display_, window, &text, property) && text.value) {
            value.assign(reinterpret_cast<char*>(text.value), text.nitems);
            XFree(text.value);
        }
        return value;
    }

    void CheckWindow(Window window, const Program& program, const Side& side) {
        std::string title = Property(window, XInternAtom(display_, "_NET_WM_NAME", False));
        if (title.empty()) title = Property(window, XA_WM_NAME);
        std::string windowClass;
        if (XClassHint hint{}; XGetClassHint(display_, window, &hint)) {
            windowClass = hint.res_class ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        long pid = -1;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data) {
            if (count == 1) pid = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        if (title != side.title || windowClass != side.windowClass || pid != program.Pid())
            throw std::runtime_error(side.name + " showed another window than its own (title \"" + title +
                                     "\", class \"" + windowClass + "\", process " + std::to_string(pid) +
                                     "; its own: \"" + side.title + "\", \"" + side.windowClass + "\", " +
                                     std::to_string(program.Pid()) + ")");
    }

    void ReleaseImage() {
        if (!image_) return;
        XShmDetach(display_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
        image_ = nullptr;
    }

    ::Display* display_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    Pixels pixels_;
};

// A frame is on the window once it covers most of it: a window is mapped blank.
bool Drawn(const Pixels& pixels, uint32_t blank) {
    auto drawn = std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != blank; });
    return drawn > static_cast<std::ptrdiff_t>(pixels.size() / 2);
}

struct Start {
    double visibleMs = 0;  // exec to the first visible frame
    double usableMs = 0;   // exec to the usable screen (the launcher)
    double peakMiB = 0;
};

// Starts the side and watches its window: until it shows its first frame and, with `usable`,
// until it shows that screen.
Start Measure(XScreen& x, const Side& side, const std::vector<std::string>& env, const Pixels* usable) {
    const uint32_t blank = x.BlankPixel();
    Program program(side.command, env);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    Window window = x.WaitForWindow(program, side, deadline);
    Start start;
    while (!start.visibleMs || (usable && !start.usableMs)) {
        if (Clock::now() > deadline)
            throw std::runtime_error(
                side.name + (start.visibleMs ? " never showed its usable screen" : " never showed a frame"));
        program.CheckRunning();
        const Pixels& pixels = x.Grab(window);
        double ms = program.MsSinceStart();
        if (!start.visibleMs && Drawn(pixels, blank)) start.visibleMs = ms;
        if (usable && start.visibleMs && pixels == *usable) start.usableMs = ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    program.CheckRunning();
    start.peakMiB = PeakMiB(program.Pid());
    return start;
}

// The screen the launcher settles on (unchanged for two seconds), from an untimed run; it must
// come after its first screen.
Pixels SettledScreen(XScreen& x, const Side& side, const std::vector<std::string>& env) {
    const uint32_t blank = x.BlankPixel();
    Program program(side.command, env);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    Window window = x.WaitForWindow(program, side, deadline);
    Pixels first, last;
    auto lastChange = Clock::now();
    while (first.empty() || Clock::now() - lastChange < std::chrono::seconds(2)) {
        if (Clock::now() > deadline) throw std::runtime_error(side.name + " never settled on a screen");
        program.CheckRunning();
        const Pixels& pixels = x.Grab(window);
        if (first.empty() && Drawn(pixels, blank)) first = pixels;
        if (pixels != last) last = pixels, lastChange = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (last == first) throw std::runtime_error(side.name + " stayed on its first screen");
    return last;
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
    const std::vector<std::string> env = {
        "DISPLAY=" + xvfb.Display(),       "LIBGL_ALWAYS_SOFTWARE=1",        "HOME=" + h,
        "XDG_DATA_HOME=" + h + "/data",    "XDG_CACHE_HOME=" + h + "/cache", "XDG_STATE_HOME=" + h + "/state",
        "XDG_CONFIG_HOME=" + h + "/config"};
    const Side floor{"the floor", {STARTUP_FLOOR_EXE}, "floor", "startup-floor"};
    const Side launcher{
        "the launcher", {LAUNCHER_EXE, "--data-folder", h + "/launcher/data"}, "Corvessa", "launcher"};
    std::vector<double> floorMs, floorMiB, launcherMs, usableMs, launcherMiB;
    try {
        XScreen x(xvfb.Display());
        Measure(x, floor, env, nullptr);  // untimed, as the launcher's first run: both start warm
        const Pixels usable = SettledScreen(x, launcher, env);
        for (int round = 0; round < rounds; ++round) {
            Start f = Measure(x, floor, env, nullptr);
            Start l = Measure(x, launcher, env, &usable);
            floorMs.push_back(f.visibleMs), floorMiB.push_back(f.peakMiB);
            launcherMs.push_back(l.visibleMs), usableMs.push_back(l.usableMs),
                launcherMiB.push_back(l.peakMiB);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Startup_bench: %s\n", e.what());
        return 1;
    }
    const double fMs = Median(floorMs), fMiB = Median(floorMiB), lMs = Median(launcherMs),
                 uMs = Median(usableMs), lMiB = Median(launcherMiB);
    const bool timeMet = lMs <= 1.5 * fMs + 150, memoryMet = lMiB <= fMiB + 60;
    std::printf("start-up under Xvfb with llvmpipe, median of %d rounds (machine load %s)\n", rounds,
                MachineLoad().c_str());
    std::printf("                    exec to first visible frame   peak memory\n");
    std::printf("floor (SDL2 + GL)   %10.0f ms                %8.1f MiB\n", fMs, fMiB);
    std::printf("launcher            %10.0f ms                %8.1f MiB\n", lMs, lMiB);
    std::printf("launcher / floor    %10.2f x                 %+8.1f MiB\n", lMs / fMs, lMiB - fMiB);
    std::printf(
        "launcher, exec to its usable screen (the sign-in form): %.0f ms (%.2f x the floor's first frame)\n",
        uMs, uMs / fMs);
    std::printf("goal: first visible frame <= 1.5 x floor + 150 ms (%.0f ms): %s\n", 1.5 * fMs + 150,
                timeMet ? "met" : "MISSED");
    std::printf("goal: peak memory <= floor + 60 MiB (%.1f MiB): %s\n", fMiB + 60,
                memoryMet ? "met" : "MISSED");
    return timeMet && memoryMet ? 0 : 1;
}
