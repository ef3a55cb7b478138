#pragma once
// The stream of one data connection: the bytes of one download, upload or listing. It counts
// the bytes that really passed and ends the transfer with CloseWithReply, which reads the
// server's final reply on the control connection.
#include <cstdint>
#include <memory>

#include "launchercore/publishing/ftp/FtpConnectionStream.h"
#include "launchercore/publishing/ftp/FtpResponse.h"

namespace launchercore {

class FtpSession;

class FtpTransferStream : public FtpConnectionStream {
public:
    // The session must outlive the stream unless the stream owns it (a fork, see Own).
    explicit FtpTransferStream(FtpSession* session);
    ~FtpTransferStream() override;

    const FtpResponse& Response() const { return response_; }
    void SetResponse(FtpResponse response) { response_ = std::move(response); }
    FtpSession* Session() const { return session_; }
    void SetSession(FtpSession* session) { session_ = session; }
    // Keeps a session (a fork made for this transfer) alive as long as the stream.
    void Own(std::shared_ptr<FtpSession> session) { owned_ = std::move(session); }

    int64_t Length() const { return length_; }
    void SetLength(int64_t length) { length_ = length; }
    int64_t Position() const { return position_; }
    void SetPosition(int64_t position) { position_ = position; }

    size_t Read(std::span<uint8_t> buffer) override;
    void Write(std::span<const uint8_t> data) override;

    // Closes the data connection and returns the transfer's final reply (the empty reply when
    // none was due); FtpReplyError when it is not a success. The stream then has no reply and
    // no session.
    FtpResponse CloseWithReply();

private:
    FtpResponse response_;
    FtpSession* session_;
    std::shared_ptr<FtpSession> owned_;
    int64_t length_ = 0;
    int64_t position_ = 0;
};

}  // namespace launchercore
