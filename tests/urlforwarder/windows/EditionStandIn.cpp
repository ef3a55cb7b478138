// A stand-in for an edition executable, run under Wine: records the arguments it was started
// with and its working folder beside itself, then exits.
//   <own path>.folder   the working folder, UTF-8
//   <own path>.started  the argument count on a line, then each argument NUL-terminated, UTF-8
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "Records.h"

using namespace windowstest;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::wstring own = OwnPath();
    wchar_t folder[4 * MAX_PATH];
    DWORD length = GetCurrentDirectoryW(4 * MAX_PATH, folder);
    if (own.empty() || length == 0 || length >= 4 * MAX_PATH) return 2;

    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return 2;
    std::string record = std::to_string(count - 1) + "\n";
    for (int i = 1; i < count; ++i) record += Utf8(argv[i]) + '\0';
    LocalFree(argv);

    // The folder first: the arguments' record is the sign that the stand-in has run.
    return WriteWhole(own + L".folder", Utf8(folder)) && WriteWhole(own + L".started", record) ? 0 : 2;
}
