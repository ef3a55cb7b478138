// Runs a command as a test program runs its tests (tests/support/PidNamespace.h): in a PID
// namespace of its own, so that nothing it starts outlives it, however it ends. ctest runs the
// tests that are scripts or other commands through it.
//     in-own-pid-namespace COMMAND [ARGUMENT...]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/support/PidNamespace.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: in-own-pid-namespace COMMAND [ARGUMENT...]\n");
        return 2;
    }
    testsupport::RunInOwnPidNamespace();
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "in-own-pid-namespace: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
