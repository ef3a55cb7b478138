#pragma once
// The FTP client's errors: FtpError for problems the client finds itself, FtpReplyError for a
// command the server refused, FtpTlsUnavailableError for a refused AUTH TLS.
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

}  // namespace launchercore
