#include "platform/Processors.h"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

// The processors in the calling thread's affinity mask, or 0 when it cannot be read. The mask is
// sized at run time: a machine may have more processors than the fixed cpu_set_t holds.
int AffinityCount() {
    for (int capacity = 1024; capacity <= (1 << 22); capacity *= 2) {
        cpu_set_t* set = CPU_ALLOC(capacity);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(capacity);
        CPU_ZERO_S(size, set);
        const int result = ::sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) return count;
        if (error != EINVAL) return 0;  // EINVAL: the kernel's mask is larger
    }
    return 0;
}

}  // namespace

int AllowedProcessorCount() {
    if (int allowed = AffinityCount(); allowed > 0) return allowed;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

}  // namespace platform
