#pragma once
// One reply of an FTP server: the code and text of its final line and the lines before it.
#include <optional>
#include <string>

namespace launchercore {

// The reply classes of RFC 959, numbered by the first digit of the code. A first digit from 6 to
// 9 is reported as that number, which names no class.
enum class FtpReplyClass : int {
    None = 0,
    PositivePreliminary = 1,
    PositiveCompletion = 2,
    PositiveIntermediate = 3,
    TransientNegative = 4,
    PermanentNegative = 5,
};

struct FtpResponse {
    std::optional<std::string> Code;
    std::optional<std::string> Message;
    // Every line before the final one, each followed by '\n'; absent for a one-line reply.
    std::optional<std::string> InfoMessages;

    FtpReplyClass Class() const;
    // True for classes 1 to 3.
    bool Success() const;
    // Empty for a success; otherwise the information lines (code prefixes removed) and the message.
    std::string ErrorText() const;
    // No code, no message, no information: no reply at all.
    bool IsEmpty() const { return !Code && !Message && !InfoMessages; }
};

// Assembles a reply from the lines of the control connection. The first line that starts with
// three digits and a space ends the reply, whatever came before it.
class FtpResponseBuilder {
public:
    // Adds a line (without its line end); answers true when it was the final line.
    bool AddLine(std::string_view line);
    const FtpResponse& Response() const { return response_; }
    size_t Size() const { return size_; }

private:
    FtpResponse response_;
    size_t size_ = 0;
};

}  // namespace launchercore
