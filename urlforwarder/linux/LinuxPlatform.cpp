/*
 * Finds and raises windows through Xlib, hands links over by TCP and starts programs with
 * posix_spawn. The window methods share one display connection that Connection opens on first use,
 * and without a display they find nothing and do nothing. A search lists the top-level windows,
 * reads each title through readProperty and compares it with the wanted one. While the connection
 * is open, a process-wide error handler ignores X errors, because a listed window can vanish
 * before its title is read.
 */
#include "urlforwarder/linux/LinuxPlatform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/types.h>

#include <climits>
#include <vector>

#include "urlforwarder/linux/ListenerOwner.h"

extern char** environ;

namespace urlforwarder {
namespace {

// Windows may go away while they are looked at; such errors must not end the program.
int ignoreXError(::Display*, XErrorEvent*) { return 0; }

// A property's bytes when it exists with the given type and format.
std::optional<std::vector<unsigned char>> readProperty(::Display* d, Window w, Atom property, Atom type,
                                                       int format) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length is counted in 4-byte units, so LONG_MAX / 4 asks for the whole property in one
    // call without overflowing when turned into bytes.
    if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, False, type, &actualType, &actualFormat, &count,
                           &remaining, &data) != Success)
        return std::nullopt;
    std::optional<std::vector<unsigned char>> bytes;
    // With another type, or no such property, the call still succeeds but delivers no items, so
    // the type must be compared here. A property that exists but is empty gives an empty vector,
    // not nullopt.
    if (actualType == type && actualFormat == format) {
        // Format 32 items are longs in the client, whatever their size on the wire.
        std::size_t itemSize = format == 32 ? sizeof(long) : format / 8;
        bytes.emplace(data, data + count * itemSize);
    }
    if (data) XFree(data);
    return bytes;
}

// The window manager's client list when it keeps one, else the root window's children.
std::vector<Window> topLevelWindows(::Display* d) {
    Window root = DefaultRootWindow(d);
    std::vector<Window> windows;
    // True means the atom is not created: if no client has ever named it, the result is None and
    // the root's children are used.
    Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", True);
    if (clientList != None) {
        if (auto bytes = readProperty(d, root, clientList, XA_WINDOW, 32)) {
            const auto* items = reinterpret_cast<const unsigned long*>(bytes->data());
            // Undoes the byte count of readProperty: with 8-byte longs, three windows are 24 bytes
            // and give three items again. An empty list is returned as it is, without falling back
            // to the root's children.
            windows.assign(items, items + bytes->size() / sizeof(unsigned long));
            return windows;
        }
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root, &rootReturn, &parent, &children, &count) && children) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

std::string latin1ToUtf8(const std::vector<unsigned char>& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 values equal their code points, so two bytes are enough: E9 gives C0 | 3 =
            // C3 and 80 | 29 = A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1 when typed STRING, else taken as UTF-8).
std::string windowTitle(::Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // An empty _NET_WM_NAME counts as missing, so WM_NAME still gets its turn.
    if (auto name = readProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8); name && !name->empty())
        return std::string(name->begin(), name->end());
    if (auto name = readProperty(d, w, XA_WM_NAME, XA_STRING, 8)) return latin1ToUtf8(*name);
    if (auto name = readProperty(d, w, XA_WM_NAME, utf8, 8)) return std::string(name->begin(), name->end());
    return {};
}

}  // namespace

LinuxPlatform::~LinuxPlatform() {
    if (!display_) return;
    // Closed before the old handler returns, so that errors still arriving during the close are
    // ignored as well.
    XCloseDisplay(display_);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previousErrorHandler_));
}

::Display* LinuxPlatform::Connection() {
    if (!displayTried_) {
        // Set before the attempt, so a failed open is remembered and not repeated on later calls.
        displayTried_ = true;
        display_ = XOpenDisplay(nullptr);  // DISPLAY; none means no window is found
        if (display_) previousErrorHandler_ = reinterpret_cast<void (*)()>(XSetErrorHandler(ignoreXError));
    }
    return display_;
}

std::filesystem::path LinuxPlatform::OwnPath() {
    std::error_code ec;
    std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : own;
}

std::optional<WindowHandle> LinuxPlatform::FindTitledWindow(const std::string& title) {
    ::Display* d = Connection();
    if (!d) return std::nullopt;
    for (Window w : topLevelWindows(d)) {
        std::string found = windowTitle(d, w);
        // An untitled window never matches, even when the wanted title is empty. The comparison is
        // exact, byte by byte, and the first match wins.
        if (!found.empty() && found == title) return static_cast<WindowHandle>(w);
    }
    return std::nullopt;
}

void LinuxPlatform::BringToFront(WindowHandle window) {
    ::Display* d = Connection();
    if (!d) return;
    auto w = static_cast<Window>(window);
    XMapRaised(d, w);
    // Ask the window manager to activate it (1: request from an application).
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root window with the substructure masks, which is how a window manager receives
    // such requests. XSync then pushes the buffered requests out and waits until the server has
    // processed them.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(d, False);
}

HandOverStatus LinuxPlatform::HandOver(const std::string& address, const std::string& payload) {
    // SendLink calls the check before it returns, so capturing address by reference is fine.
    return SendLink(address, HandOverPort, payload, [&] { return ListenerIsOwn(address, HandOverPort); });
}

StartResult LinuxPlatform::Start(const std::filesystem::path& executable, const std::string& link) {
    std::string file = executable.string();
    // argv needs writable, null-terminated strings, so it points into the local copies file and
    // argument, which must live until the spawn call returns. An empty link adds no argument at
    // all.
    std::vector<char*> argv{file.data()};
    std::string argument = link;
    if (!argument.empty()) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, and takes the file as
    // a path without searching PATH.
    int error = ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
    return {error == 0, error};
}

}  // namespace urlforwarder
