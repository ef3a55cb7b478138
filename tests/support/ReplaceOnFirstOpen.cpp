/*
 * Swaps a file by rename while its opener waits for permission.
 */
#include "tests/support/ReplaceOnFirstOpen.h"

#include <cstdio>

namespace testsupport {

ReplaceOnFirstOpen::ReplaceOnFirstOpen(std::filesystem::path file, std::filesystem::path replacement)
    : file_(std::move(file)), replacement_(std::move(replacement)), watch_(file_, [this](pid_t, int event) {
          ++opens_;
          // A failed rename leaves replaced_ false, so the next open tries again.
          if (!replaced_ && std::rename(replacement_.c_str(), file_.c_str()) == 0) replaced_ = true;
          watch_.Allow(event);
      }) {}

}  // namespace testsupport
