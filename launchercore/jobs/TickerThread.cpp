/*
 * Calls an action in a loop on a worker's own thread, pausing between calls on a wait that the
 * exit event or the wake event can cut short.
 */
#include "launchercore/jobs/TickerThread.h"

#include "launchercore/jobs/ThreadJobQueue.h"

namespace launchercore {

TickerThread::TickerThread(std::function<void()> action, int intervalMilliseconds)
    : WorkerThread("Ticker", ThreadJobQueue::TryCurrentQueue()),
      action_(std::move(action)),
      interval_(intervalMilliseconds) {}

std::shared_ptr<TickerThread> TickerThread::Create(std::function<void()> action, int intervalMilliseconds,
                                                   bool autoStart) {
    // The shared_ptr must own the ticker before Start runs, because Start calls shared_from_this.
    std::shared_ptr<TickerThread> ticker(new TickerThread(std::move(action), intervalMilliseconds));
    if (autoStart) ticker->Start();
    return ticker;
}

Routine TickerThread::RunBody() {
    while (!IsExitRequested()) {
        // An exception from the action leaves the loop: ThreadMain logs it and the ticking ends.
        action_();
        // The exit request wins when both are set.
        if (ManualResetEvent::WaitAny({&ExitEvent(), &wakeEvent_}, TimeoutFromMilliseconds(interval_)) == 0) break;
    }
    return {};
}

}  // namespace launchercore
