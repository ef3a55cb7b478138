#pragma once
// Memory for job objects. A job is mostly made on one thread and freed on another, which sends
// every producer and worker through the system allocator's locks. Here each thread allocates
// from free lists of its own; a block freed on another thread is collected there and handed
// back to its owner in batches. Blocks of more than 1 KiB come from the system allocator.
#include <cstddef>

namespace launchercore {

struct JobStorage {
    static void* Allocate(std::size_t bytes);
    static void Free(void* block, std::size_t bytes) noexcept;
    // Hands the blocks this thread holds for other threads back to their owners now (a thread
    // about to sleep calls it, so they are not held up while it sleeps).
    static void ReturnFreed() noexcept;
};

// The allocator that puts a job and its shared-pointer control block into job storage.
template <class T>
struct JobAllocator {
    using value_type = T;
    static_assert(alignof(T) <= 16, "job storage aligns blocks to 16 bytes");

    JobAllocator() = default;
    template <class U>
    JobAllocator(const JobAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(JobStorage::Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { JobStorage::Free(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const JobAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace launchercore
