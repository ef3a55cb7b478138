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
