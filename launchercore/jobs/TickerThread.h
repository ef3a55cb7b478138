#pragma once
// A worker thread that calls an action at once and then every interval (counted from the end
// of one call to the start of the next) until it is asked to exit.
#include <functional>
#include <memory>

#include "launchercore/jobs/WorkerThread.h"

namespace launchercore {

class TickerThread : public WorkerThread {
public:
    static std::shared_ptr<TickerThread> Create(std::function<void()> action, int intervalMilliseconds,
                                                bool autoStart = true);

    int Interval() const { return interval_; }
    // Cuts the current wait short; nothing in the system sets it.
    ManualResetEvent& WakeEvent() { return wakeEvent_; }

protected:
    Routine RunBody() override;

private:
    TickerThread(std::function<void()> action, int intervalMilliseconds);
    std::function<void()> action_;
    int interval_;
    ManualResetEvent wakeEvent_;
};

}  // namespace launchercore
