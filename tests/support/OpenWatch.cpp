/*
 * Marks one file for fanotify permission events and reads them on a thread of its own, passing
 * each open to the handler as a thread id and a descriptor. The opener stays blocked until Allow
 * answers for that descriptor. An eventfd wakes the thread when it is to end.
 */
#include "tests/support/OpenWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

OpenWatch::OpenWatch(std::filesystem::path file, Handler handler) : handler_(std::move(handler)) {
    // With the thread of each open, not only its process: the threads of one process differ.
    notify_ = platform::UniqueFd(
        ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_TID, O_RDONLY | O_CLOEXEC));
    if (notify_.Get() < 0) {
        problem_ = std::string("fanotify is not available: ") + std::strerror(errno);
        return;
    }
    // A mark on the file itself: a file that later takes its name is not watched.
    if (::fanotify_mark(notify_.Get(), FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0) {
        problem_ = "cannot watch " + file.string() + ": " + std::strerror(errno);
        return;
    }
    stop_ = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    // Started last, because Watch uses both descriptors from its first step.
    watcher_ = std::thread([this] { Watch(); });
}

OpenWatch::~OpenWatch() { Stop(); }

void OpenWatch::Stop() {
    // There is no thread to join after a failed setup or an earlier Stop, so calling this again
    // does nothing.
    if (!watcher_.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_.Get(), &one, sizeof one);
    watcher_.join();
}

// The descriptor identifies the open being answered, so it is closed only after the answer is
// written; each event is therefore allowed just once.
void OpenWatch::Allow(int event) const {
    fanotify_response response{event, FAN_ALLOW};
    [[maybe_unused]] auto answered = ::write(notify_.Get(), &response, sizeof response);
    ::close(event);
}

void OpenWatch::Watch() {
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{notify_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // Opens already waiting are heard before stopping.
        const ssize_t length = ::read(notify_.Get(), buffer, sizeof buffer);
        // The descriptor is non-blocking, so this read returns at once when no open waits, and
        // only then does a stop count. The eventfd is never read and stays signalled, so a stop
        // passed over in one round is seen in a later one.
        if (length <= 0) {
            if (fds[1].revents & POLLIN) return;
            continue;
        }
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            // An event without a descriptor, such as a queue overflow, has no open to answer.
            if (event->fd < 0) continue;
            if (event->mask & FAN_OPEN_PERM)
                handler_(event->pid, event->fd);
            else
                ::close(event->fd);
        }
    }
}

}  // namespace testsupport
