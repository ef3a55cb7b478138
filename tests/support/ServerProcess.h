#pragma once
// Start-up and shut-down of server processes that tests fork on loopback.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <vector>
#include <functional>
#include <string>

namespace testsupport {

// A fresh private folder for a server's files: /tmp/<prefix>-XXXXXX.
std::filesystem::path MakeServerDir(const std::string& prefix);

// Runs `start` as StartWithRetries does; when it still fails, removes `dir` and throws.
void StartOrRemove(const std::filesystem::path& dir, const std::function<void()>& start);

// Forks and executes argv[0] with the arguments and (when not empty) the environment, its
// output appended to `log` and its input from /dev/null.
pid_t SpawnServer(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const std::string& log);

// Runs `start` up to five times: a free port can be taken between its probe and the server's
// bind. The last failure is thrown.
void StartWithRetries(const std::function<void()>& start);

// Waits until the just-forked server `pid` listens on `address`:`port`. Throws, naming `what`
// and where its log is, when it exits first or does not listen in time (then it is stopped); pid is -1 after a throw.
void WaitUntilListening(pid_t& pid, uint16_t port, const std::string& what, const std::string& log,
                        const std::string& address = "127.0.0.1");

// Waits until the just-forked server `pid` has written the port it listens on to `file` (a
// server that binds a port of its own choosing). Throws as WaitUntilListening does.
uint16_t WaitForPortFile(pid_t& pid, const std::filesystem::path& file, const std::string& what,
                         const std::string& log);

// Stops a server process: SIGTERM, up to three seconds, then SIGKILL; always reaps it.
void StopServerProcess(pid_t pid);

}  // namespace testsupport
