// ctest-labels: threaded
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "launchercore/installation/PatchRunLock.h"
#include "tests/support/TempDir.h"

using namespace launchercore;

TEST(PatchRunLockTest, RunsOnOneRootNeverOverlapInTheProcess) {
    testsupport::TempDir dir{"patch-lock"};
    std::filesystem::create_directories(dir / "sub");
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // The same root spelled two ways is one root.
                PatchRunLock lock(i % 2 ? dir.Path() : dir.Path() / "sub" / "..");
                int now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --inside;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(most.load(), 1);
}

TEST(PatchRunLockTest, AnotherProcessHoldingTheRootMakesARunWait) {
    testsupport::TempDir dir{"patch-lock"};
    int ready[2], releasing[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(releasing), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another launcher: holds the lock file for a moment, says so before letting go.
        int fd = ::open((dir / std::string(PatchRunLock::LockFileName)).c_str(), O_RDWR | O_CREAT, 0644);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::usleep(300 * 1000);
        (void)!::write(releasing[1], "r", 1);
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    {
        PatchRunLock lock(dir.Path());
        // Granted only after the other process let go.
        ::fcntl(releasing[0], F_SETFL, O_NONBLOCK);
        EXPECT_EQ(::read(releasing[0], &c, 1), 1);
    }
    ::waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], releasing[0], releasing[1]}) ::close(fd);
}

// A try is granted only when neither this process nor another holds the root, and takes both.
TEST(PatchRunLockTest, ATryTakesTheRootOnlyWhenNoOneHoldsIt) {
    testsupport::TempDir dir{"patch-lock"};
    {
        PatchRunLock held(dir.Path());
        std::thread([&] { EXPECT_FALSE(PatchRunLock(dir.Path(), std::try_to_lock).OwnsLock()); }).join();
    }
    int fd = ::open((dir / std::string(PatchRunLock::LockFileName)).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another launcher holding the root.
        int own = ::open((dir / std::string(PatchRunLock::LockFileName)).c_str(), O_RDWR);
        ::flock(own, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    // The child holds the file lock once a lock of our own would wait.
    while (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        ::usleep(1000);
    }
    EXPECT_FALSE(PatchRunLock(dir.Path(), std::try_to_lock).OwnsLock());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    {
        PatchRunLock taken(dir.Path(), std::try_to_lock);
        EXPECT_TRUE(taken.OwnsLock());
        std::thread([&] { EXPECT_FALSE(PatchRunLock(dir.Path(), std::try_to_lock).OwnsLock()); }).join();
    }
    EXPECT_TRUE(PatchRunLock(dir.Path(), std::try_to_lock).OwnsLock());
    ::close(fd);
}
