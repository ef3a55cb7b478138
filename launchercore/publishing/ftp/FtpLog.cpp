/*
 * Passes each trace text to a process-wide list of listeners. A mutex guards the list, while an
 * atomic copy of its size lets writers leave without locking when nobody listens.
 */
#include "launchercore/publishing/ftp/FtpLog.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace launchercore {
namespace {

struct Listeners {
    std::mutex lock;
    std::vector<std::shared_ptr<FtpLogListener>> list;
    std::atomic<bool> flushOnWrite{false};
    std::atomic<size_t> count{0};
};

// Built on first use, so tracing also works while other static objects are being initialised.
Listeners& State() {
    static Listeners state;
    return state;
}

}  // namespace

void FtpLog::AddListener(std::shared_ptr<FtpLogListener> listener) {
    auto& state = State();
    std::lock_guard guard(state.lock);
    state.list.push_back(std::move(listener));
    state.count = state.list.size();
}

void FtpLog::RemoveListener(const std::shared_ptr<FtpLogListener>& listener) {
    auto& state = State();
    std::lock_guard guard(state.lock);
    auto found = std::find(state.list.begin(), state.list.end(), listener);
    if (found != state.list.end()) state.list.erase(found);
    state.count = state.list.size();
}

bool FtpLog::FlushOnWrite() { return State().flushOnWrite; }
void FtpLog::SetFlushOnWrite(bool flush) { State().flushOnWrite = flush; }
bool FtpLog::HasListeners() { return State().count > 0; }

void FtpLog::Write(std::string_view text) {
    auto& state = State();
    if (state.count == 0) return;
    // The copied pointers keep the listeners alive during the calls and let a listener add or
    // remove listeners without deadlock; one removed meanwhile may still receive this text.
    std::vector<std::shared_ptr<FtpLogListener>> copy;
    {
        std::lock_guard guard(state.lock);
        copy = state.list;
    }
    bool flush = state.flushOnWrite;
    for (auto& listener : copy) {
        listener->Write(text);
        if (flush) listener->Flush();
    }
}

void FtpLog::WriteLine(std::string_view text) {
    if (!HasListeners()) return;
    // Text and line end go out in one Write, so another thread's text cannot fall between them.
    std::string line(text);
    line += '\n';
    Write(line);
}

}  // namespace launchercore
