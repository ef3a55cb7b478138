#pragma once
// Nothing a test program starts outlives it, however it ends: a failed assertion, an exception,
// exit() inside a library, or SIGKILL from ctest's time-out. Its tests run in a PID namespace of
// their own, and when they end the kernel ends every process left in it, grandchildren and
// daemons (nginx's workers, Wine's server, a launcher's children) included, so none of them keeps
// ctest's output pipe open. The helpers that start a process still stop it when they go away;
// this is what holds when they never get to.
namespace testsupport {

// The variable that names the PID namespace the tests run in; a test program started inside it
// (by a test of its own) finds it and stays in that namespace.
inline constexpr const char* PidNamespaceVariable = "CORVESSA_TEST_PID_NAMESPACE";

// Called first in main, before any thread is started. Three processes then stand where the
// program was started:
// - the started process waits, passes SIGTERM, SIGINT and SIGHUP on, and ends as the tests ended
//   (a death by a signal is reproduced);
// - its child, the namespace's first process (pid 1, with a /proc of its own), reaps the orphans
//   of the namespace, is killed when the started process dies, however it dies, and ends once
//   the tests have ended, which ends every other process of the namespace;
// - its child (pid 2) runs the tests: the call returns only there, with the signal dispositions
//   and mask the program was started with.
// As root it needs nothing more; another user needs user namespaces (the tests then run as that
// user, without capabilities). Where neither is possible, it says so in one line and returns,
// and the tests run unguarded.
void RunInOwnPidNamespace();

}  // namespace testsupport
