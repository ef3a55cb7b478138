#pragma once
// Runs the assertions of a test with a hosts file of its own in place of /etc/hosts, for tests
// that need a host name to resolve in a given way (one name with both an IPv6 and an IPv4 address,
// say) whatever this machine's /etc/hosts holds.
#include <functional>
#include <string>

namespace testsupport {

// Starts the running test again in a child process that enters a mount namespace of its own and
// binds a file holding `hosts` (in /etc/hosts form) over /etc/hosts there, so that nothing outside
// that child sees the change; in the child, runs `body`. The child's result becomes the test's:
// its failures with its output, its skip, or its success. Where the namespace or the mount cannot
// be made (it needs root, outside a container that forbids mounts), the test is skipped with the
// reason. Call it once, as the test body's last step: whatever the body does before it runs in
// both processes.
void RunWithHostsFile(const std::string& hosts, const std::function<void()>& body);

}  // namespace testsupport
