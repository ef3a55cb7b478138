#pragma once
// Runs a command and prints its wall time, processor time (user and system) and peak memory
// ("wall-seconds cpu-seconds peak-KiB"); answers its exit status. Called in a small process
// started afresh for it, rather than in the larger one that wants the figures: a child's peak
// memory starts from the size of the process it was forked from.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

inline int MeasureCommand(char** command) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::execvp(command[0], command);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return 1;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::cout << elapsed.count() << " " << seconds(usage.ru_utime) + seconds(usage.ru_stime) << " "
              << usage.ru_maxrss << "\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
