#pragma once
// Waits for what another thread, a process or the frame loop brings about. The limit only ends a
// wait that would otherwise hang the test: it is no timing assertion, so it is generous.
//
//     ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(record); }));
//     ASSERT_TRUE(testsupport::FramesUntil([&] { return UiDriver::IsVisible(path); }, 10s));
#include <chrono>
#include <functional>

namespace testsupport {

// Polls the condition every millisecond until it holds; false once `limit` has passed.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs frames of the player in real time until the condition holds (checked before each frame);
// false once `limit` has passed. A short pause after each frame lets transfers and other threads
// progress. Frames may drive whole installs, hence the longer default.
bool FramesUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace testsupport
