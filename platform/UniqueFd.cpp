/*
 * Moves and closes a file descriptor so that one object owns it at a time, with -1 meaning none.
 */
#include "platform/UniqueFd.h"

#include <unistd.h>

#include <utility>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int UniqueFd::Release() { return std::exchange(fd_, -1); }

int UniqueFd::Close() {
    int result = fd_ >= 0 ? ::close(fd_) : 0;
    // Cleared even when close fails, so the same number is not closed twice.
    fd_ = -1;
    return result;
}

}  // namespace platform
