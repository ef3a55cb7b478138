#pragma once
// The FTP client's errors: FtpError for problems the client finds itself, FtpReplyError for a
// command the server refused, FtpTlsUnavailableError for a refused AUTH TLS,
// FtpConnectionLostError for a control connection that broke during an exchange.
#include <optional>
#include <string>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpResponse.h"

namespace launchercore {

class FtpError : public Error {
public:
    using Error::Error;
};

class FtpReplyError : public FtpError {
public:
    explicit FtpReplyError(const FtpResponse& response);
    FtpReplyError(std::optional<std::string> code, const std::string& message);

    const std::optional<std::string>& Code() const { return code_; }
    void SetCode(std::optional<std::string> code) { code_ = std::move(code); }
    // TransientNegative or PermanentNegative for codes 4yz and 5yz, None for anything else.
    FtpReplyClass Class() const;

private:
    std::optional<std::string> code_;
};

class FtpTlsUnavailableError : public FtpError {
public:
    FtpTlsUnavailableError();
    using FtpError::FtpError;
};

// The control connection broke while a command was sent or its reply read: the server dropped
// it (an idle connection, mostly), reset it or ended it before replying, however its TLS ended.
// Whether the command was carried out is unknown. The session is left unconnected, so its next
// operation connects afresh.
class FtpConnectionLostError : public FtpError {
public:
    // `server` is the server's host:port (never credentials); `detail` what the connection said, if anything.
    FtpConnectionLostError(const std::string& server, const std::string& detail);
};

}  // namespace launchercore
