#pragma once
#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "tests/support/OpenWatch.h"

namespace testsupport {

// Stops every thread but the one that made the gate inside its open of a file, until the test
// lets it through, one open at a time. A test thus halts a worker at a known step (the write of
// a log line, say) and looks at what the worker left on screen meanwhile, frame by frame, as long
// as it likes, while its own thread opens the file freely. Built on fanotify permission events,
// which need root and a kernel that offers them; Available() tells whether they work here.
class OpenGate {
public:
    // The file must exist: the gate is on it, not on its name.
    explicit OpenGate(std::filesystem::path file);
    // Lets every waiting open through and stops watching.
    ~OpenGate();
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool Available() const { return watch_.Available(); }
    const std::string& Problem() const { return watch_.Problem(); }
    // An open waits.
    bool Holding() const;
    // Lets the open that waits longest through; nothing when none waits.
    void Release();

private:
    pid_t owner_;
    mutable std::mutex lock_;
    std::deque<int> held_;  // under lock_: the events of the waiting opens, oldest first
    OpenWatch watch_;       // last: it stops before what its handler touches goes
};

}  // namespace testsupport
