// FindWindow, with which the launcher's tests find its windows on their Xvfb display, while
// another client opens and closes windows: a window listed a moment before may have closed by
// the time its name is read, and the test goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/Eventually.h"
#include "tests/support/XErrorHandler.h"
#include "tests/support/Xvfb.h"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include "tests/launcher/LauncherProcess.h"

namespace {

using launchertest::FindWindow;

// A client of its own that opens and closes titled top-level windows until it goes away.
class WindowChurn {
public:
    explicit WindowChurn(Display* display) : display_(display), thread_([this] { Run(); }) {}
    ~WindowChurn() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run() {
        while (!stop_) {
            Window windows[16];
            for (Window& window : windows) {
                window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
                XStoreName(display_, window, "Passing by");
            }
            XSync(display_, False);
            for (Window window : windows) XDestroyWindow(display_, window);
            XSync(display_, False);
        }
    }
    Display* display_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(FindWindow, FindsItsWindowWhileOthersOpenAndClose) {
    testsupport::Xvfb xvfb;
    if (!xvfb.Running()) GTEST_SKIP() << "Xvfb cannot start here (" << xvfb.Problem() << ")";
    Display* display = XOpenDisplay(xvfb.Display().c_str());
    Display* owner = XOpenDisplay(xvfb.Display().c_str());  // the window's own client, as the launcher is
    Display* churning = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_TRUE(display && owner && churning);
    const Window window = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 100, 100, 0, 0, 0);
    XStoreName(owner, window, "Corvessa");
    XSync(owner, False);
    {
        WindowChurn churn(churning);
        // Looks until many names were asked of windows that had closed; the limit only ends a
        // wait that would hang.
        const int closedBefore = testsupport::ClosedWindowErrors();
        int looks = 0, wrong = 0;
        const bool raced = testsupport::Eventually([&] {
            ++looks;
            if (FindWindow(display, "Corvessa") != window) ++wrong;
            if (FindWindow(display, "Absent") != 0) ++wrong;
            return testsupport::ClosedWindowErrors() - closedBefore >= 50;
        }, std::chrono::seconds(120));
        EXPECT_TRUE(raced) << "hardly a window closed while it was looked at, in " << looks << " looks";
        EXPECT_EQ(wrong, 0) << "of " << looks << " looks";
    }
    XCloseDisplay(churning);
    XCloseDisplay(owner);
    XCloseDisplay(display);
}

}  // namespace
