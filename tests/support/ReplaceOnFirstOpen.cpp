#include "tests/support/ReplaceOnFirstOpen.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace testsupport {

ReplaceOnFirstOpen::ReplaceOnFirstOpen(std::filesystem::path file, std::filesystem::path replacement)
    : file_(std::move(file)), replacement_(std::move(replacement)) {
    notify_ = platform::UniqueFd(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC));
    if (notify_.Get() < 0) {
        problem_ = std::string("fanotify is not available: ") + std::strerror(errno);
        return;
    }
    // A mark on the file itself: the replacement, another file, is not watched.
    if (::fanotify_mark(notify_.Get(), FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file_.c_str()) != 0) {
        problem_ = "cannot watch " + file_.string() + ": " + std::strerror(errno);
        return;
    }
    stop_ = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    watcher_ = std::thread([this] { Watch(); });
}

ReplaceOnFirstOpen::~ReplaceOnFirstOpen() {
    if (!watcher_.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_.Get(), &one, sizeof one);
    watcher_.join();
}

void ReplaceOnFirstOpen::Watch() {
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{notify_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // Opens already waiting are answered before stopping, so that none is left blocked.
        const ssize_t length = ::read(notify_.Get(), buffer, sizeof buffer);
        if (length <= 0) {
            if (fds[1].revents & POLLIN) return;
            continue;
        }
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->mask & FAN_OPEN_PERM) {
                ++opens_;
                if (!replaced_ && std::rename(replacement_.c_str(), file_.c_str()) == 0) replaced_ = true;
                fanotify_response response{event->fd, FAN_ALLOW};
                [[maybe_unused]] auto answered = ::write(notify_.Get(), &response, sizeof response);
            }
            if (event->fd >= 0) ::close(event->fd);
        }
    }
}

}  // namespace testsupport
