#include "launchercore/jobs/JobStorage.h"

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <mutex>
#include <new>

namespace launchercore {
namespace {

constexpr std::size_t granule = 64;      // block sizes are multiples of this
constexpr std::size_t classCount = 16;   // up to 1 KiB
constexpr std::size_t slabBytes = 64 * 1024;
constexpr int batchSize = 64;

struct Heap;

struct alignas(16) Header {
    Heap* owner;   // none: the block came from the system allocator
    Header* next;  // in free lists and batches
};

// Heaps are never released: blocks they own may be in use anywhere. The heap of an ended thread
// waits in the spare list for the next new thread.
struct Heap {
    Header* local[classCount] = {};                  // the owning thread only
    std::atomic<Header*> returned[classCount] = {};  // batches handed back by other threads
    void* slabs = nullptr;                           // chained through their first word
    Heap* nextSpare = nullptr;                       // under spareLock
};

std::mutex spareLock;
Heap* spares = nullptr;

Heap* AdoptHeap() {
    {
        std::lock_guard guard(spareLock);
        if (Heap* heap = spares) {
            spares = heap->nextSpare;
            return heap;
        }
    }
    return new Heap();
}

// Fetches a line for writing: it arrives owned, so the stores that build the next job do not
// wait for other processors' caches to give it up. The baseline instruction set's prefetch
// asks for a shared copy only; x86-64 processors without this instruction run it as a no-op.
inline void PrefetchForWrite(const void* line) {
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(line)));
#else
    __builtin_prefetch(line, 1);
#endif
}

std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / granule; }
std::size_t BlockBytes(std::size_t cls) { return sizeof(Header) + (cls + 1) * granule; }

Header* Carve(Heap& heap, std::size_t cls) {
    auto* slab = static_cast<unsigned char*>(::operator new(slabBytes));
    *reinterpret_cast<void**>(slab) = heap.slabs;
    heap.slabs = slab;
    std::size_t size = BlockBytes(cls);
    Header* first = nullptr;
    for (std::size_t offset = sizeof(Header); offset + size <= slabBytes; offset += size) {
        auto* block = reinterpret_cast<Header*>(slab + offset);
        block->owner = &heap;
        block->next = first;
        first = block;
    }
    return first;
}

void PushReturned(Heap& owner, std::size_t cls, Header* head, Header* tail) {
    std::atomic<Header*>& into = owner.returned[cls];
    Header* top = into.load(std::memory_order_relaxed);
    do {
        tail->next = top;
    } while (!into.compare_exchange_weak(top, head, std::memory_order_release, std::memory_order_relaxed));
}

// Blocks freed on this thread for one other heap.
struct Batch {
    Heap* owner = nullptr;
    Header* head = nullptr;
    Header* tail = nullptr;
    int count = 0;

    void Flush(std::size_t cls) {
        if (head) PushReturned(*owner, cls, head, tail);
        *this = Batch{};
    }
};

// Plain data, so that it needs no set-up on access and stays readable while the thread ends.
// Initial-exec: the launcher's libraries are loaded at start, and their thread-local data then
// costs no call to find.
struct ThreadStorage {
    Heap* heap = nullptr;
    Batch batches[classCount];
    bool ended = false;   // the thread's storage was handed on
    bool armed = false;   // the clean-up at thread end is registered

    void ReturnAll() {
        for (std::size_t cls = 0; cls < classCount; ++cls) batches[cls].Flush(cls);
    }
};
[[gnu::tls_model("initial-exec")]] thread_local ThreadStorage storage;

// At thread end: hands the batches back and the heap on to the next new thread.
struct ThreadEnd {
    bool registered = false;
    ~ThreadEnd() {
        storage.ReturnAll();
        storage.ended = true;
        if (!storage.heap) return;
        std::lock_guard guard(spareLock);
        storage.heap->nextSpare = spares;
        spares = storage.heap;
        storage.heap = nullptr;
    }
};
thread_local ThreadEnd threadEnd;

// The thread's storage, with its clean-up registered on first use.
ThreadStorage& Own() {
    if (!storage.armed) {
        storage.armed = true;
        threadEnd.registered = true;  // constructs it, so that its destructor runs
    }
    return storage;
}

}  // namespace

void* JobStorage::Allocate(std::size_t bytes) {
    if (bytes > classCount * granule || storage.ended) {
        auto* block = static_cast<Header*>(::operator new(sizeof(Header) + bytes));
        block->owner = nullptr;
        return block + 1;
    }
    ThreadStorage& own = Own();
    if (!own.heap) own.heap = AdoptHeap();
    std::size_t cls = ClassOf(bytes);
    Header*& free = own.heap->local[cls];
    if (!free) free = own.heap->returned[cls].exchange(nullptr, std::memory_order_acquire);
    if (!free) free = Carve(*own.heap, cls);
    Header* block = free;
    free = block->next;
    // Blocks come back from other processors' caches: fetch the next one while this is in use,
    // so that neither reading its link nor building the next job waits for memory.
    if (free) {
        for (std::size_t offset = 0; offset < BlockBytes(cls); offset += 64) {
            PrefetchForWrite(reinterpret_cast<const char*>(free) + offset);
        }
    }
    ASAN_UNPOISON_MEMORY_REGION(block + 1, bytes);
    return block + 1;
}

void JobStorage::Free(void* pointer, std::size_t bytes) noexcept {
    Header* block = static_cast<Header*>(pointer) - 1;
    if (!block->owner) {
        ::operator delete(block);
        return;
    }
    std::size_t cls = ClassOf(bytes);
    ASAN_POISON_MEMORY_REGION(pointer, bytes);  // a use after this is reported
    if (storage.ended) {
        PushReturned(*block->owner, cls, block, block);
        return;
    }
    ThreadStorage& own = Own();
    if (block->owner == own.heap) {
        block->next = own.heap->local[cls];
        own.heap->local[cls] = block;
        return;
    }
    Batch& batch = own.batches[cls];
    if (batch.owner != block->owner) {
        batch.Flush(cls);
        batch.owner = block->owner;
        batch.tail = block;
    }
    block->next = batch.head;
    batch.head = block;
    if (++batch.count == batchSize) batch.Flush(cls);
}

void JobStorage::ReturnFreed() noexcept { storage.ReturnAll(); }

}  // namespace launchercore
