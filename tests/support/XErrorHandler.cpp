/*
 * Counts X errors about vanished windows and drawables, and turns the others into failures of the
 * running test.
 */
#include "tests/support/XErrorHandler.h"

#include <gtest/gtest.h>

#include <atomic>

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>

namespace testsupport {
namespace {

// Atomic, so it can be read while a request on another thread is failing.
std::atomic<int> closedWindowErrors{0};

int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        ++closedWindowErrors;
        return 0;
    }
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    ADD_FAILURE() << "X error: " << text << " (request " << static_cast<int>(error->request_code) << ", resource "
                  << error->resourceid << ")";
    // Returning lets the program go on; Xlib ignores the value.
    return 0;
}

}  // namespace

void SetXErrorHandler() { XSetErrorHandler(OnXError); }

int ClosedWindowErrors() { return closedWindowErrors.load(); }

}  // namespace testsupport
