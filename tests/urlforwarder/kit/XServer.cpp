/*
 * Acts as a second X client beside the forwarder: it creates titled windows for the forwarder to
 * find and reports what was done to them. Windows and client list are set up first, then the
 * forwarder runs, then Collect drains the events gathered meanwhile.
 */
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

TestDisplay::TestDisplay(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open display " + display);
    // This mask on the root brings in map events of its children and client messages sent to the
    // root with that mask.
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
    // The sync makes sure the server knows window and title before another client looks for them.
    XSync(display_, False);
    return w;
}

void TestDisplay::SetClientList(const std::vector<unsigned long>& windows) {
    // Xlib expects format 32 data as an array of C longs, even where a long has 64 bits, which is
    // why the list holds unsigned long.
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
    // Events of other kinds, such as those from creating the windows, are dropped here, so a
    // second call reports just what is new.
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
