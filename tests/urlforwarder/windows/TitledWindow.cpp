// A top-level window with the title given as the first argument, run under Wine. It starts
// minimized and notes beside its own executable:
//   <own path>.ready     once the window exists: "minimized", or "shown" if it is not
//   <own path>.restored  once the window is no longer minimized
// It ends when a file <own path>.stop appears, or after a minute, so that nothing outlives a test.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "Records.h"

using namespace windowstest;

namespace {

constexpr UINT_PTR checkTimer = 1;
constexpr UINT_PTR lifetimeTimer = 2;
std::wstring own;
bool restoredNoted = false;

bool stopRequested() { return GetFileAttributesW((own + L".stop").c_str()) != INVALID_FILE_ATTRIBUTES; }

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == checkTimer && !restoredNoted && !IsIconic(window)) {
        restoredNoted = true;
        WriteWhole(own + L".restored", "");
    }
    // The window goes with the process. Destroying it first would cost seconds: with no window
    // manager on the X server, Wine waits that long for one to withdraw the window.
    if (message == WM_TIMER && (wParam == lifetimeTimer || stopRequested())) TerminateProcess(GetCurrentProcess(), 0);
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 2) return 2;
    std::wstring title = argv[1];
    LocalFree(argv);
    own = OwnPath();
    if (own.empty()) return 2;

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"TitledWindow";
    if (!RegisterClassW(&windowClass)) return 2;
    HWND window = CreateWindowExW(0, L"TitledWindow", title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                  nullptr, instance, nullptr);
    if (!window) return 2;
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    SetTimer(window, checkTimer, 50, nullptr);
    SetTimer(window, lifetimeTimer, 60 * 1000, nullptr);
    WriteWhole(own + L".ready", IsIconic(window) ? "minimized" : "shown");

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
