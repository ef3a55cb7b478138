#pragma once

namespace platform {

// Logical processors this process may run on: its CPU affinity, which taskset, cpusets and
// container limits narrow; without one, the processors the machine has. At least 1. Every pool
// of threads takes its size from here, so that its threads do not queue for the same processors.
int AllowedProcessorCount();

}  // namespace platform
