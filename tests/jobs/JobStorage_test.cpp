// ctest-labels: threaded
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "launchercore/jobs/JobStorage.h"

using namespace launchercore;

namespace {

// Allocates count blocks of the size, each filled with its own byte pattern.
std::vector<void*> AllocateFilled(size_t count, size_t bytes) {
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i) {
        void* block = JobStorage::Allocate(bytes);
        // The pattern is the index modulo 256, so block 256 repeats the byte of block 0.
        // Neighbouring blocks differ, which exposes overlap.
        std::memset(block, static_cast<int>(i & 0xff), bytes);
        blocks.push_back(block);
    }
    return blocks;
}

// Expects the vector in the order AllocateFilled returned it, as the pattern is derived from the
// index again.
bool StillFilled(const std::vector<void*>& blocks, size_t bytes) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        auto* data = static_cast<const unsigned char*>(blocks[i]);
        for (size_t b = 0; b < bytes; ++b) {
            if (data[b] != (i & 0xff)) return false;
        }
    }
    return true;
}

}  // namespace

TEST(JobStorage, BlocksFreedOnOtherThreadsGoBackToTheirOwner) {
    // Sizes on both sides of 1024, the largest for which the reuse check below applies.
    for (size_t bytes : {1, 64, 200, 1024, 1025 /* the system allocator's */}) {
        const size_t count = 1000;
        auto blocks = AllocateFilled(count, bytes);
        // A set drops duplicates, so an equal size means that all addresses differ.
        ASSERT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), count) << bytes;
        auto more = AllocateFilled(count, bytes);  // live blocks are never handed out twice
        EXPECT_TRUE(StillFilled(blocks, bytes)) << bytes;

        // One thread returns its half at once, the other only by ending.
        std::thread returning([&] {
            // Free is told the size that was passed to Allocate; the storage is given no other
            // hint here.
            for (size_t i = 0; i < count / 2; ++i) JobStorage::Free(blocks[i], bytes);
            JobStorage::ReturnFreed();
        });
        std::thread ending([&] {
            for (size_t i = count / 2; i < count; ++i) JobStorage::Free(blocks[i], bytes);
        });
        returning.join();
        // Both threads must be finished before this one looks for the returned blocks.
        ending.join();
        std::set<void*> freed(blocks.begin(), blocks.end());
        size_t reused = 0;
        std::vector<void*> again;
        // Allocates until all 1000 freed addresses came back, giving up after 4000 tries. Fresh
        // blocks may turn up in between.
        for (size_t i = 0; i < 4 * count && reused < count; ++i) {
            again.push_back(JobStorage::Allocate(bytes));
            reused += freed.count(again.back());
        }
        if (bytes <= 1024) {
            EXPECT_EQ(reused, count) << bytes;
        }
        // The blocks found again are part of this list, so the original list must not be freed a
        // second time.
        for (void* block : again) JobStorage::Free(block, bytes);
        for (void* block : more) JobStorage::Free(block, bytes);
    }
}

TEST(JobStorage, BlocksOfAnEndedThreadStayUsable) {
    std::vector<void*> blocks;
    std::thread([&] { blocks = AllocateFilled(300, 100); }).join();
    EXPECT_TRUE(StillFilled(blocks, 100));
    for (void* block : blocks) JobStorage::Free(block, 100);
    // A new thread takes over the ended thread's storage, freed blocks included.
    std::thread([] {
        // 600 blocks are twice the 300 freed above, so freed blocks and fresh ones are in use side
        // by side.
        auto reused = AllocateFilled(600, 100);
        EXPECT_TRUE(StillFilled(reused, 100));
        for (void* block : reused) JobStorage::Free(block, 100);
    }).join();
}

TEST(JobStorage, ManyThreadsTradingBlocks) {
    // Each thread allocates, hands half its blocks to its neighbour and frees what it gets.
    const int threads = 6, rounds = 200;
    using Handed = std::vector<std::pair<void*, size_t>>;
    std::vector<Handed> handed(threads);
    std::vector<std::mutex> locks(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                // Cycles through eight sizes from 48 to 160 bytes: round 7 uses 48 + 112, round 8
                // is back at 48.
                size_t bytes = 48 + 16 * (r % 8);
                auto mine = AllocateFilled(20, bytes);
                EXPECT_TRUE(StillFilled(mine, bytes));
                {
                    // Thread 5 hands to thread 0. A thread holds one lock at a time, so the ring
                    // of neighbours cannot deadlock.
                    std::lock_guard guard(locks[(t + 1) % threads]);
                    for (size_t i = 0; i < 10; ++i) handed[(t + 1) % threads].emplace_back(mine[i], bytes);
                }
                for (size_t i = 10; i < mine.size(); ++i) JobStorage::Free(mine[i], bytes);
                Handed received;
                {
                    std::lock_guard guard(locks[t]);
                    // Empties the list under the lock and leaves the freeing for after it is
                    // released.
                    received.swap(handed[t]);
                }
                for (auto [block, size] : received) JobStorage::Free(block, size);
            }
        });
    }
    for (auto& w : workers) w.join();
    // Blocks handed over after a neighbour's last round have no one left to free them but this
    // loop.
    for (auto& list : handed) {
        for (auto [block, size] : list) JobStorage::Free(block, size);
    }
}
