/*
 * Entry point on Windows: splits the UTF-16 command line, converts each argument to UTF-8 and
 * returns RunForwarder's result as the exit code.
 */
#include <windows.h>
#include <shellapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "urlforwarder/Forwarder.h"
#include "urlforwarder/windows/WindowsPlatform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) args.push_back(urlforwarder::ToUtf8(argv[i]));
        // CommandLineToArgvW allocates the array and its strings as one block, which the caller
        // frees with LocalFree.
        LocalFree(argv);
    }
    urlforwarder::WindowsPlatform platform;
    return urlforwarder::RunForwarder(args, platform, std::cerr);
}
