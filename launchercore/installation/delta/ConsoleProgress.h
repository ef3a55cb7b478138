#pragma once
#include <optional>

#include "launchercore/installation/delta/IProgressSink.h"

namespace launchercore {

// Prints one line to standard output at every new tenth of an operation.
class ConsoleProgress : public IProgressSink {
public:
    void ReportProgress(const std::string& operation, std::int64_t current, std::int64_t total) override;

    const std::optional<std::string>& Operation() const { return operation_; }
    std::int32_t LastPercent() const { return lastPercent_; }

private:
    std::optional<std::string> operation_;  // none at first, so the first report is a change
    std::int32_t lastPercent_ = 0;
};

}  // namespace launchercore
