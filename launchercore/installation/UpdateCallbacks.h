#pragma once
// The notifications through which the update engines report what they do. Each member holds
// exactly one handler, starts as a no-op and is raised on the thread that runs the engine
// operation; handlers that touch the user interface hand their work to the main thread. The
// texts for a person (titles, status and error texts) come as LocalizableText, so that a screen
// can show them again in another language; each also reads as its current words.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "launchercore/foundation/LocalizableText.h"

namespace launchercore {

// One notification: raising it calls its handler; Set replaces the handler. An empty handler
// is refused (the member keeps what it had), so raising never meets an empty callable.
template <typename... Args>
class UpdateNotification {
public:
    using Handler = std::function<void(Args...)>;

    UpdateNotification() : handler_([](Args...) {}) {}

    void Set(Handler handler) {
        if (handler) handler_ = std::move(handler);
    }
    void operator()(Args... args) const { handler_(std::forward<Args>(args)...); }

private:
    Handler handler_;
};

struct UpdateCallbacks {
    using Text = const std::string&;
    using Message = const LocalizableText&;

    UpdateNotification<Text> FileFinished;                          // relative path
    UpdateNotification<Text> FileStarted;                           // relative path
    UpdateNotification<Message, Message> Status;                         // title, text
    UpdateNotification<Message, Message, const std::exception&> Fault;   // title, text, error
    UpdateNotification<Message, Message, const std::exception&> Error;   // title, text, error
    UpdateNotification<Message> OperationStarted;                        // text
    UpdateNotification<Message> OperationFinished;                       // text
    UpdateNotification<int32_t, int32_t> OverallRange;              // start, total
    UpdateNotification<int32_t, int32_t> StepRange;                 // start, total
    UpdateNotification<> OverallAdvance;
    UpdateNotification<> StepAdvance;
    UpdateNotification<int64_t, int64_t, int32_t> DownloadProgress;  // received, total, percent
    UpdateNotification<> DownloadCompleted;
};

}  // namespace launchercore
