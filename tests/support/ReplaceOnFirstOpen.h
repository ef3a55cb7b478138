#pragma once
#include <atomic>
#include <filesystem>
#include <string>

#include "tests/support/OpenWatch.h"

namespace testsupport {

// Puts another file in a file's place at the moment something first opens it, before that open
// returns: the first opener reads the original, every later open of the path finds the
// replacement. Code that checks a file and then opens or reads its path again thus meets other
// bytes the second time, without any race. Built on fanotify permission events, which need root
// and a kernel that offers them; Available() tells whether they work here.
class ReplaceOnFirstOpen {
public:
    ReplaceOnFirstOpen(std::filesystem::path file, std::filesystem::path replacement);
    ReplaceOnFirstOpen(const ReplaceOnFirstOpen&) = delete;
    ReplaceOnFirstOpen& operator=(const ReplaceOnFirstOpen&) = delete;

    bool Available() const { return watch_.Available(); }
    const std::string& Problem() const { return watch_.Problem(); }
    // The original was opened and the replacement took its name.
    bool Replaced() const { return replaced_; }
    // Opens of the original seen so far.
    int Opens() const { return opens_; }

private:
    std::filesystem::path file_, replacement_;
    std::atomic<bool> replaced_ = false;
    std::atomic<int> opens_ = 0;
    OpenWatch watch_;  // last: it stops before what its handler touches goes
};

}  // namespace testsupport
