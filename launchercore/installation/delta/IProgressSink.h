#pragma once
#include <cstdint>
#include <string>

namespace launchercore {

// Receives progress of a long step: current and total are counts of bytes or items.
class IProgressSink {
public:
    virtual ~IProgressSink() = default;
    virtual void ReportProgress(const std::string& operation, std::int64_t current, std::int64_t total) = 0;
};

// The default sink: ignores every report. Loops may skip reporting when they see this type.
class SilentProgress final : public IProgressSink {
public:
    void ReportProgress(const std::string&, std::int64_t, std::int64_t) override {}
};

}  // namespace launchercore
