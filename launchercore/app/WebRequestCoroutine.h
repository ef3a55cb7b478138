#pragma once
// One account request as a routine the engine steps: the first step sends the request and
// yields its operation; the step after the operation is done hands the request to the response
// handler and ends. A routine dropped before its second step (its runner was destroyed) aborts
// the request without calling the handler.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/Coroutine.h"
#include "engine/WebRequest.h"

namespace launchercore {

class WebRequestCoroutine final : public engine::IEnumerator {
public:
    using ResponseHandler = std::function<void(engine::WebRequest&)>;

    WebRequestCoroutine(std::shared_ptr<engine::WebRequest> request, ResponseHandler handler);
    ~WebRequestCoroutine() override;
    WebRequestCoroutine(const WebRequestCoroutine&) = delete;
    WebRequestCoroutine& operator=(const WebRequestCoroutine&) = delete;

    bool MoveNext() override;
    engine::YieldInstruction Current() const override { return current_; }
    // A request routine cannot be restarted: throws InvalidOperationError.
    [[noreturn]] void Reset();

    // 0 before the first step, 1 while the request is in flight, -1 when done.
    int32_t State() const { return state_; }

private:
    int32_t state_ = 0;
    engine::YieldInstruction current_;
    std::shared_ptr<engine::WebRequest> request_;
    ResponseHandler handler_;
};

}  // namespace launchercore
