/*
 * Waits on one event after turning a millisecond count into its time-out; the chrono overload goes
 * through the integer one.
 */
#include "launchercore/jobs/WaitHandles.h"

namespace launchercore::WaitHandles {

bool WaitOne(const ManualResetEvent& event, long long timeoutMilliseconds) {
    return event.Wait(TimeoutFromMilliseconds(timeoutMilliseconds));
}

bool WaitOne(const ManualResetEvent& event, std::chrono::milliseconds timeout) {
    return WaitOne(event, static_cast<long long>(timeout.count()));
}

}  // namespace launchercore::WaitHandles
