/*
 * Queues the unanswered opens of other threads on the watch's thread, for the test to answer one
 * by one; the owner's opens are answered at once and never queued.
 */
#include "tests/support/OpenGate.h"

#include <unistd.h>

namespace testsupport {

OpenGate::OpenGate(std::filesystem::path file)
    : owner_(::gettid()), watch_(std::move(file), [this](pid_t thread, int event) {
          if (thread == owner_) {
              watch_.Allow(event);
              return;
          }
          std::lock_guard guard(lock_);
          held_.push_back(event);
      }) {}

OpenGate::~OpenGate() {
    // Joins the watch's thread, so nothing joins the queue after it is emptied. This must happen
    // before taking lock_, which the handler needs to finish.
    watch_.Stop();
    std::lock_guard guard(lock_);
    for (int event : held_) watch_.Allow(event);
    held_.clear();
}

bool OpenGate::Holding() const {
    std::lock_guard guard(lock_);
    return !held_.empty();
}

void OpenGate::Release() {
    std::lock_guard guard(lock_);
    if (held_.empty()) return;
    watch_.Allow(held_.front());
    held_.pop_front();
}

}  // namespace testsupport
