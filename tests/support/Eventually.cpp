/*
 * Both waits share one loop and differ only in its step: a short sleep, or a player frame followed
 * by one.
 */
#include "tests/support/Eventually.h"

#include <thread>

#include "engine/player/Player.h"

namespace testsupport {

namespace {

bool Until(const std::function<bool()>& condition, std::chrono::milliseconds limit, const std::function<void()>& step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so one that already holds succeeds even with a
    // zero limit. A step is not interrupted, so a long frame can overrun the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
    }
    return true;
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return Until(condition, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

bool FramesUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return Until(condition, limit, [] {
        engine::Player::RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
}

}  // namespace testsupport
