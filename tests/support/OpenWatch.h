#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

namespace testsupport {

// Watches the opens of one file with fanotify permission events: every open of it, by any thread
// of any process, waits inside open() until the watch lets it through. The handler hears each
// open on the watch's own thread and lets it through at once (Allow) or later, from any thread.
// Permission events need root and a kernel that offers them; Available() tells whether they work
// here (the handler then never runs).
class OpenWatch {
public:
    // The opening thread's id, and the open's event, to pass to Allow.
    using Handler = std::function<void(pid_t thread, int event)>;

    // The file must exist: the watch is on it, not on its name.
    OpenWatch(std::filesystem::path file, Handler handler);
    // Stops; an open never let through is let through as the watch closes.
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Available() const { return problem_.empty(); }
    const std::string& Problem() const { return problem_; }
    void Allow(int event) const;
    // Ends the watch's thread; the handler hears the opens waiting then before it ends.
    void Stop();

private:
    void Watch();

    Handler handler_;
    platform::UniqueFd notify_, stop_;
    std::string problem_;
    std::thread watcher_;
};

}  // namespace testsupport
