/*
 * Runs one data connection on behalf of a session: reads and writes go through FtpConnectionStream
 * and move a position, certificate questions go to the session, and CloseWithReply closes the data
 * connection before it asks the session for the final reply.
 */
#include "launchercore/publishing/ftp/FtpTransferStream.h"

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpLog.h"
#include "launchercore/publishing/ftp/FtpSession.h"

namespace launchercore {

FtpTransferStream::FtpTransferStream(FtpSession* session) : session_(session) {
    if (!session) throw ArgumentNullError("a transfer stream needs a session");
    closeLingerMs_ = 1000;
    // session_ is looked up when the check happens, so a later SetSession takes effect here and a
    // stream without a session asks nobody.
    AddValidateCertificate([this](FtpConnectionStream&, FtpCertificateCheckArgs& args) {
        if (session_) session_->RaiseCertificateCheck(args);
    });
}

FtpTransferStream::~FtpTransferStream() {
    FtpLog::WriteLine("Disposing FtpTransferStream");
    // An exception leaving a destructor would end the program, so a failed close is only logged.
    try {
        Close();
    } catch (const std::exception& e) {
        FtpLog::WriteLine(std::string("Error closing the transfer stream: ") + e.what());
    }
}

size_t FtpTransferStream::Read(std::span<uint8_t> buffer) {
    size_t read = FtpConnectionStream::Read(buffer);
    position_ += static_cast<int64_t>(read);
    return read;
}

void FtpTransferStream::Write(std::span<const uint8_t> data) {
    FtpConnectionStream::Write(data);  // raises when not everything was written
    position_ += static_cast<int64_t>(data.size());
}

FtpResponse FtpTransferStream::CloseWithReply() {
    Close();
    FtpSession* session = session_;
    auto owned = owned_;  // a fork must live until its final reply is read
    if (!session) {
        response_ = {};
        return {};
    }
    // Success and failure both clear the reply and the session, so a second call returns the empty
    // reply.
    try {
        FtpResponse reply = session->CloseTransfer(*this);
        response_ = {};
        session_ = nullptr;
        return reply;
    } catch (...) {
        response_ = {};
        session_ = nullptr;
        throw;
    }
}

}  // namespace launchercore
