#pragma once
// Waits on one event with a time-out.
#include <chrono>

#include "launchercore/jobs/ManualResetEvent.h"

namespace launchercore::WaitHandles {

// True when the event was set within the time-out (-1 milliseconds: no limit, 0: only tests).
bool WaitOne(const ManualResetEvent& event, long long timeoutMilliseconds);
bool WaitOne(const ManualResetEvent& event, std::chrono::milliseconds timeout);

}  // namespace launchercore::WaitHandles
