/*
 * Add and Remove copy the handler list, change the copy and swap it in; Raise walks the list it
 * picked up.
 */
#include "launchercore/app/ChangedEvent.h"

namespace launchercore {

ChangedEvent::Token ChangedEvent::Add(Handler handler) {
    std::lock_guard guard(lock_);
    auto list = std::make_shared<List>(*handlers_);
    // Counted up before use, so the first token is 1.
    list->emplace_back(++lastToken_, std::move(handler));
    handlers_ = std::move(list);
    return lastToken_;
}

void ChangedEvent::Remove(Token token) {
    std::lock_guard guard(lock_);
    auto list = std::make_shared<List>(*handlers_);
    if (std::erase_if(*list, [token](const auto& entry) { return entry.first == token; }) == 0) return;
    handlers_ = std::move(list);
}

void ChangedEvent::Raise() const {
    std::shared_ptr<const List> snapshot;
    {
        std::lock_guard guard(lock_);
        snapshot = handlers_;
    }
    // Called outside the lock, so a handler may add or remove handlers without deadlock; one
    // removed meanwhile may still be called.
    for (const auto& [token, handler] : *snapshot) {
        if (handler) handler();
    }
}

size_t ChangedEvent::HandlerCount() const {
    std::lock_guard guard(lock_);
    return handlers_->size();
}

}  // namespace launchercore
