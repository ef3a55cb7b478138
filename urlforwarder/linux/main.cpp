/*
 * Entry point on Linux: makes each argument valid UTF-8, program name included, and returns
 * RunForwarder's result as the exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "urlforwarder/Forwarder.h"
#include "urlforwarder/Utf8Text.h"
#include "urlforwarder/linux/LinuxPlatform.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(urlforwarder::ReplaceInvalidUtf8(argv[i]));
    urlforwarder::LinuxPlatform platform;
    return urlforwarder::RunForwarder(args, platform, std::cerr);
}
