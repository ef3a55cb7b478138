#pragma once
// Helpers shared by the job framework's tests.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "tests/support/TempDir.h"

namespace jobtests {

// Sends the player log to a file of its own and answers its error lines.
class LogCapture {
public:
    LogCapture() {
        engine::Debug::SetConsoleEnabled(false);
        engine::Debug::SetLogFile(dir_ / "player.log");
    }
    std::vector<std::string> Errors() const {
        std::ifstream in(dir_ / "player.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("[error] ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

private:
    testsupport::TempDir dir_{"jobs-log"};
};

// Multiplies stress test sizes: LAUNCHER_STRESS_SCALE=20 runs a long soak.
inline int StressScale() {
    const char* text = std::getenv("LAUNCHER_STRESS_SCALE");
    int scale = text ? std::atoi(text) : 1;
    return scale > 0 ? scale : 1;
}

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace jobtests
