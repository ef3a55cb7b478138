/*
 * Turns running counts into sparse percentage lines, remembering the last operation and the last
 * printed percentage to suppress repeats.
 */
#include "launchercore/installation/delta/ConsoleProgress.h"

#include <algorithm>
#include <iostream>
#include <limits>

namespace launchercore {

void ConsoleProgress::ReportProgress(const std::string& operation, std::int64_t current, std::int64_t total) {
    // An empty operation has no percentage, and this avoids dividing by zero.
    if (total == 0) return;
    // Adding 0.5 makes the later truncation round: 199 of 1000 gives 20.4, hence 20.
    double exact = static_cast<double>(current) / static_cast<double>(total) * 100.0 + 0.5;
    // Clamped so that counts beyond the total cannot overflow the conversion.
    exact = std::clamp(exact, double{std::numeric_limits<std::int32_t>::min()},
                       double{std::numeric_limits<std::int32_t>::max()});
    auto percent = static_cast<std::int32_t>(exact);
    if (operation_ != operation) {
        operation_ = operation;
        // No multiple of ten, so a new operation's 0% is printed.
        lastPercent_ = -1;
    }
    if (percent == lastPercent_ || percent % 10 != 0) return;
    lastPercent_ = percent;
    std::cout << operation << ": " << percent << "%" << std::endl;
}

}  // namespace launchercore
