#include "tests/urlforwarder/kit/XServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace urlforwardertest {

Xvfb::Xvfb() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        problem_ = "pipe failed";
        return;
    }
    std::string fd = std::to_string(ready[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::fcntl(ready[1], F_SETFD, 0);  // the display number comes back through it
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[32];
        ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    if (pid_ > 0 && number.find('\n') != std::string::npos) {
        display_ = ":" + number.substr(0, number.find('\n'));
    } else {
        problem_ = "Xvfb did not start";
    }
}

Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

TestDisplay::TestDisplay(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open display " + display);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

TestDisplay::~TestDisplay() { XCloseDisplay(display_); }

unsigned long TestDisplay::CreateWindow(const std::string& title, TitleProperty property) {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
    if (property == TitleProperty::NetWmName) {
        XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    } else {
        XStoreName(display_, w, title.c_str());
    }
    XSync(display_, False);
    return w;
}

void TestDisplay::SetClientList(const std::vector<unsigned long>& windows) {
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_CLIENT_LIST", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(windows.data()),
                    static_cast<int>(windows.size()));
    XSync(display_, False);
}

TestDisplay::Seen TestDisplay::Collect() {
    // The forwarder has synced before it exited, so one round trip brings all its events.
    XSync(display_, False);
    Atom activate = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    Seen seen;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify) seen.Mapped.push_back(event.xmap.window);
        if (event.type == ClientMessage && event.xclient.message_type == activate)
            seen.Activated.push_back(event.xclient.window);
    }
    return seen;
}

}  // namespace urlforwardertest
