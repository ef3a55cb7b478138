#pragma once
// The machine's one-minute load average as uptime shows it, to print beside a figure measured
// on a shared machine.
#include <fstream>
#include <string>

inline std::string MachineLoad() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// The shortest of a side's timed runs, with the load the machine had when it was measured.
struct Best {
    double seconds = 1e9;
    std::string load;
    void Take(double s) {
        if (s < seconds) seconds = s, load = MachineLoad();
    }
};
