/*
 * Drives one web request through two steps. MoveNext sends it and yields the operation, then on
 * the next call passes the finished request to the handler, with state_ deciding which step runs
 * and whether the destructor still has a transfer to abort.
 */
#include "launchercore/app/WebRequestCoroutine.h"

#include "launchercore/foundation/Errors.h"

namespace launchercore {

WebRequestCoroutine::WebRequestCoroutine(std::shared_ptr<engine::WebRequest> request, ResponseHandler handler)
    : request_(std::move(request)), handler_(std::move(handler)) {}

WebRequestCoroutine::~WebRequestCoroutine() {
    // Stopped before the answer was handled: the transfer must not outlive its routine.
    if (state_ == 1 && request_) request_->Dispose();
}

bool WebRequestCoroutine::MoveNext() {
    switch (state_) {
        case 0:
            state_ = -1;
            current_ = request_->SendWebRequest();
            state_ = 1;
            return true;
        case 1: {
            state_ = -1;
            current_ = {};
            // Taken out of the member so the request is released when this step returns, even if
            // the handler throws.
            auto request = std::move(request_);
            handler_(*request);
            return false;
        }
        default:
            return false;
    }
}

void WebRequestCoroutine::Reset() { throw InvalidOperationError("a web request routine cannot be reset"); }

}  // namespace launchercore
