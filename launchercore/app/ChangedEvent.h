#pragma once
// A parameterless event of the launcher's models. Handlers may be added and removed from any
// thread while another thread raises; raising calls the handlers present when it began, in the
// order they were added, on the raising thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace launchercore {

class ChangedEvent {
public:
    using Handler = std::function<void()>;
    // Names one added handler for its removal; 0 never names one.
    using Token = uint64_t;

    Token Add(Handler handler);
    // Removing a token that is not (or no longer) added changes nothing.
    void Remove(Token token);
    void Raise() const;
    size_t HandlerCount() const;

private:
    using List = std::vector<std::pair<Token, Handler>>;

    // The list is replaced, never changed in place, so a raise works on its own snapshot.
    mutable std::mutex lock_;
    std::shared_ptr<const List> handlers_ = std::make_shared<const List>();  // under lock_
    Token lastToken_ = 0;                                                      // under lock_
};

}  // namespace launchercore
