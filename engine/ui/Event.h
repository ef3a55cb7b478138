#pragma once
// A list of handlers raised together, as the widgets' click and value-changed events:
//
//     button->OnClick().RemoveAllListeners();
//     button->OnClick().AddListener([this] { SignIn(); });
//
// Handlers run in the order they were added; a handler may add or remove handlers (the change
// applies from the next Invoke).
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    // Answers an id for RemoveListener.
    int AddListener(Handler handler) {
        handlers_.emplace_back(++lastId_, std::move(handler));
        return lastId_;
    }
    void RemoveListener(int id) {
        std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
    }
    void RemoveAllListeners() { handlers_.clear(); }
    std::size_t ListenerCount() const { return handlers_.size(); }

    void Invoke(Args... args) const {
        auto handlers = handlers_;
        for (const auto& [id, handler] : handlers)
            if (handler) handler(args...);
    }

private:
    std::vector<std::pair<int, Handler>> handlers_;
    int lastId_ = 0;
};

}  // namespace engine
