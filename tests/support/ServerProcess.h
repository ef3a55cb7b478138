#pragma once
// Start-up and shut-down of server processes that tests fork on loopback.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

// Runs `start` up to five times: a free port can be taken between its probe and the server's
// bind. The last failure is thrown.
void StartWithRetries(const std::function<void()>& start);

// Waits until the just-forked server `pid` listens on 127.0.0.1:`port`. Throws, naming `what`
// and where its log is, when it exits first or does not listen in time (then it is stopped); pid is -1 after a throw.
void WaitUntilListening(pid_t& pid, uint16_t port, const std::string& what, const std::string& log);

// Stops a server process: SIGTERM, up to three seconds, then SIGKILL; always reaps it.
void StopServerProcess(pid_t pid);

}  // namespace testsupport
