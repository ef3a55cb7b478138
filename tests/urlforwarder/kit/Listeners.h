#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace urlforwardertest {

// Holds the machine-wide lock that serialises the tests binding the fixed hand-over port.
class HandOverPortLock {
public:
    HandOverPortLock();
    ~HandOverPortLock();
    HandOverPortLock(const HandOverPortLock&) = delete;
    HandOverPortLock& operator=(const HandOverPortLock&) = delete;

private:
    int fd_ = -1;
};

// A TCP listener on a loopback address, optionally owned by another user.
class LoopbackListener {
public:
    explicit LoopbackListener(const std::string& address, std::uint16_t port = 5000,
                              std::optional<uid_t> owner = std::nullopt, int backlog = 4);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // The bytes of the next connection up to the peer's close; none when no connection comes. The
    // default wait only guards against a hang.
    std::optional<std::string> TakeConnection(int waitMs = 60000);

    // Makes connections of its own until the queue of unaccepted ones is full, so that further
    // connection attempts go unanswered.
    void FillQueue();

private:
    int fd_ = -1;
    std::string address_;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace urlforwardertest
