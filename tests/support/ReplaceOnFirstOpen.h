#pragma once
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

namespace testsupport {

// Puts another file in a file's place at the moment something first opens it, before that open
// returns: the first opener reads the original, every later open of the path finds the
// replacement. Code that checks a file and then opens or reads its path again thus meets other
// bytes the second time, without any race. Built on fanotify permission events, which need root
// and a kernel that offers them; Available() tells whether they work here.
class ReplaceOnFirstOpen {
public:
    ReplaceOnFirstOpen(std::filesystem::path file, std::filesystem::path replacement);
    // Answers every open still waiting and stops watching.
    ~ReplaceOnFirstOpen();
    ReplaceOnFirstOpen(const ReplaceOnFirstOpen&) = delete;
    ReplaceOnFirstOpen& operator=(const ReplaceOnFirstOpen&) = delete;

    bool Available() const { return problem_.empty(); }
    const std::string& Problem() const { return problem_; }
    // The original was opened and the replacement took its name.
    bool Replaced() const { return replaced_; }
    // Opens of the original seen so far.
    int Opens() const { return opens_; }

private:
    void Watch();

    std::filesystem::path file_, replacement_;
    platform::UniqueFd notify_, stop_;
    std::string problem_;
    std::atomic<bool> replaced_ = false;
    std::atomic<int> opens_ = 0;
    std::thread watcher_;
};

}  // namespace testsupport
