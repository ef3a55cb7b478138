#pragma once
// Xlib's default error handler ends the program at the first error, skipping its destructors. A
// test that looks at the windows of other clients (the launcher's, a test client's) may ask about
// one that closed after it was listed: such a request is no fault of the test.
namespace testsupport {

// Sets the X error handler of the test program; its main does it once, for every display the
// tests open. A request about a window or drawable that has closed fails the way Xlib reports a
// failure to its caller (a zero status, no name, no image), and the caller sees the window gone;
// any other error fails the running test instead of ending the program.
void SetXErrorHandler();

// How many requests so far found their window or drawable closed.
int ClosedWindowErrors();

}  // namespace testsupport
