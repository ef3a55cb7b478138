/*
 * Reads the processors the calling thread may use and runs an action on a thread confined to some
 * of them. The mask is applied inside the new thread, so the caller's own affinity stays as it
 * was.
 */
#include "tests/support/Affinity.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <thread>

namespace testsupport {
namespace {

constexpr int maskCapacity = 1 << 16;  // more processors than any machine has

struct MaskFree {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};
using Mask = std::unique_ptr<cpu_set_t, MaskFree>;

// CPU_ALLOC does not clear the memory it returns, so the set must be zeroed before use.
Mask NewMask() {
    Mask mask(CPU_ALLOC(maskCapacity));
    CPU_ZERO_S(CPU_ALLOC_SIZE(maskCapacity), mask.get());
    return mask;
}

}  // namespace

std::vector<int> AllowedProcessors() {
    Mask mask = NewMask();
    const std::size_t size = CPU_ALLOC_SIZE(maskCapacity);
    std::vector<int> processors;
    // On failure the list is empty, which makes OnProcessors answer false for any positive count.
    if (::sched_getaffinity(0, size, mask.get()) != 0) return processors;
    for (int cpu = 0; cpu < maskCapacity; ++cpu) {
        if (CPU_ISSET_S(cpu, size, mask.get())) processors.push_back(cpu);
    }
    return processors;
}

bool OnProcessors(int count, const std::function<void()>& action) {
    std::vector<int> allowed = AllowedProcessors();
    if (static_cast<int>(allowed.size()) < count) return false;
    Mask mask = NewMask();
    const std::size_t size = CPU_ALLOC_SIZE(maskCapacity);
    // Allowed numbers may have gaps: from 2, 3 and 6 a count of 2 takes 2 and 3.
    for (int i = 0; i < count; ++i) CPU_SET_S(allowed[i], size, mask.get());
    std::thread restricted([&] {
        ASSERT_EQ(::sched_setaffinity(0, size, mask.get()), 0);
        action();
    });
    restricted.join();
    return true;
}

}  // namespace testsupport
