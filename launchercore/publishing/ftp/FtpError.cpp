/*
 * Builds the messages of the errors and, for a refused command, keeps the reply code so that a
 * temporary refusal can be told from a lasting one.
 */
#include "launchercore/publishing/ftp/FtpError.h"

namespace launchercore {

FtpReplyError::FtpReplyError(const FtpResponse& response)
    : FtpError(response.ErrorText()), code_(response.Code) {}

FtpReplyError::FtpReplyError(std::optional<std::string> code, const std::string& message)
    : FtpError(message), code_(std::move(code)) {}

// Judged by the first character alone: "421" is TransientNegative, "550" PermanentNegative.
FtpReplyClass FtpReplyError::Class() const {
    if (!code_ || code_->empty()) return FtpReplyClass::None;
    if ((*code_)[0] == '4') return FtpReplyClass::TransientNegative;
    if ((*code_)[0] == '5') return FtpReplyClass::PermanentNegative;
    return FtpReplyClass::None;
}

FtpTlsUnavailableError::FtpTlsUnavailableError() : FtpError("the server does not offer TLS") {}

// An empty detail leaves out the parentheses as well.
FtpConnectionLostError::FtpConnectionLostError(const std::string& server, const std::string& detail)
    : FtpError("the connection to the FTP server " + server + " was lost" + (detail.empty() ? "" : " (" + detail + ")") +
               "; the next operation connects again") {}

}  // namespace launchercore
