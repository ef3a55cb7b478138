#pragma once
#include <functional>
#include <vector>

namespace testsupport {

// The processors the calling thread may run on, by number.
std::vector<int> AllowedProcessors();
// Runs the action on a new thread that may run only on the first count of those processors, as a
// program started under taskset; the threads it starts inherit that. Answers false, running
// nothing, when fewer processors are allowed.
bool OnProcessors(int count, const std::function<void()>& action);

}  // namespace testsupport
